#include "base/json_pull.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define QUENLO_JSON_PULL_SSE2 1
#endif

#include "base/unicode_text.h"
#include "platform/hex_digit.h"

namespace quenlo {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

JsonPull::JsonPull(Source source, size_t window)
    : p_(nullptr),
      end_(nullptr),
      source_(std::move(source)),
      window_(std::make_unique_for_overwrite<char[]>(std::max<size_t>(window, 2))),
      window_size_(std::max<size_t>(window, 2)),
      drained_(false) {
  p_ = end_ = window_.get();
}

bool JsonPull::fail(std::string why) {
  if (error_.empty()) error_ = std::move(why);
  p_ = end_;
  drained_ = true;
  return false;
}

bool JsonPull::refill() {
  if (drained_) return false;
  const auto kept = static_cast<size_t>(end_ - p_);
  if (kept * 2 > window_size_) {
    // What is kept fills more than half the window (a long number): a larger one, so that each
    // read still adds much.
    auto larger = std::make_unique_for_overwrite<char[]>(window_size_ * 2);
    std::memcpy(larger.get(), p_, kept);
    window_ = std::move(larger);
    window_size_ *= 2;
  } else {
    std::memmove(window_.get(), p_, kept);
  }
  p_ = window_.get();
  end_ = p_ + kept;
  auto got = source_(window_.get() + kept, window_size_ - kept);
  if (!got) return fail(std::move(got.error()));
  if (*got == 0) {
    drained_ = true;
    return false;
  }
  end_ += *got;
  return true;
}

bool JsonPull::starts_with(std::string_view bytes) {
  ensure(bytes.size());
  return static_cast<size_t>(end_ - p_) >= bytes.size() &&
         std::string_view(p_, bytes.size()) == bytes;
}

void JsonPull::skip_space() {
  for (;;) {
    while (p_ != end_ && is_space(*p_)) ++p_;
    if (p_ != end_ || !refill()) return;
  }
}

char JsonPull::peek_past_space() {
  skip_space();
  return p_ != end_ ? *p_ : '\0';
}

bool JsonPull::open_container() {
  if (depth_ >= JSON_MAX_DEPTH) return fail("nesting too deep");
  ++depth_;
  fresh_[depth_] = true;
  ++p_;
  return true;
}

bool JsonPull::close_container() {
  --depth_;
  ++p_;
  return false;
}

bool JsonPull::begin_object() {
  if (peek() != '{') return fail("expected an object");
  return open_container();
}

bool JsonPull::begin_array() {
  if (peek() != '[') return fail("expected an array");
  return open_container();
}

bool JsonPull::next_member(std::string& key) {
  if (!ok()) return false;
  const char c = peek();
  const bool first = std::exchange(fresh_[depth_], false);
  if (c == '}') return close_container();
  if (!first) {
    if (c != ',') return fail("invalid JSON");
    ++p_;
    if (peek() != '"') return fail("invalid JSON");
  } else if (c != '"') {
    return fail("invalid JSON");
  }
  key.clear();
  if (!read_string(key)) return false;
  if (peek() != ':') return fail("invalid JSON");
  ++p_;
  return true;
}

bool JsonPull::next_element() {
  if (!ok()) return false;
  const char c = peek();
  const bool first = std::exchange(fresh_[depth_], false);
  if (c == ']') return close_container();
  if (!first) {
    if (c != ',') return fail("invalid JSON");
    ++p_;
    if (peek() == ']') return fail("invalid JSON");
  }
  return true;
}

JsonPull::Element JsonPull::next_float_element(float& out) {
  if (!next_element()) return Element::End;
  return read_plain_float(out) ? Element::Float : Element::Other;
}

bool JsonPull::literal(std::string_view word) {
  ensure(word.size());
  if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
    return fail("invalid JSON");
  p_ += word.size();
  return true;
}

bool JsonPull::read_null() {
  if (peek() != 'n') return fail("expected null");
  return literal("null");
}

bool JsonPull::read_string(std::string& out) {
  if (peek() != '"') return fail("expected a string");
  ++p_;
  for (;;) {
    // A run of plain printable ASCII goes over at once.
    const char* run = p_;
#if QUENLO_JSON_PULL_SSE2
    // Sixteen bytes at a time: a signed compare below the space finds control characters and
    // every byte of a multi-byte character alike.
    while (end_ - p_ >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
      const __m128i special =
          _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                       _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')),
                                    _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'))));
      const auto found = static_cast<uint32_t>(_mm_movemask_epi8(special));
      if (found != 0) {
        p_ += std::countr_zero(found);
        break;
      }
      p_ += 16;
    }
#endif
    while (p_ != end_) {
      const auto u = static_cast<unsigned char>(*p_);
      if (u < 0x20 || u >= 0x80 || u == '"' || u == '\\') break;
      ++p_;
    }
    out.append(run, p_);
    if (p_ == end_) {
      if (refill()) continue;
      return fail("invalid JSON");
    }
    const auto u = static_cast<unsigned char>(*p_);
    if (u == '"') {
      ++p_;
      return true;
    }
    if (u == '\\') {
      if (!string_escape(out)) return false;
    } else if (u < 0x20) {
      return fail("control character in a string");
    } else if (!utf8_sequence(out)) {
      return false;
    }
  }
}

bool JsonPull::string_escape(std::string& out) {
  ensure(12);  // the longest escape: a surrogate pair
  ++p_;        // the backslash
  if (p_ == end_) return fail("invalid JSON");
  const char c = *p_++;
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail("invalid escape in a string");
  }
  auto hex4 = [this](uint32_t& v) {
    if (end_ - p_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex_digit_value(p_[i]);
      if (h < 0) return false;
      v = v * 16 + static_cast<uint32_t>(h);
    }
    p_ += 4;
    return true;
  };
  uint32_t cp = 0;
  if (!hex4(cp)) return fail("invalid escape in a string");
  if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate in a string");
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    uint32_t low = 0;
    if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("lone surrogate in a string");
    p_ += 2;
    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate in a string");
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, static_cast<char32_t>(cp));
  return true;
}

// One multi-byte UTF-8 character, checked byte by byte: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool JsonPull::utf8_sequence(std::string& out) {
  ensure(4);
  const auto* s = reinterpret_cast<const unsigned char*>(p_);
  const auto left = static_cast<size_t>(end_ - p_);
  auto cont = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
    return i < left && s[i] >= lo && s[i] <= hi;
  };
  size_t n = 0;
  const unsigned char b = s[0];
  if (b >= 0xC2 && b <= 0xDF) {
    n = cont(1) ? 2 : 0;
  } else if (b == 0xE0) {
    n = cont(1, 0xA0) && cont(2) ? 3 : 0;
  } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
    n = cont(1) && cont(2) ? 3 : 0;
  } else if (b == 0xED) {
    n = cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
  } else if (b == 0xF0) {
    n = cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
  } else if (b >= 0xF1 && b <= 0xF3) {
    n = cont(1) && cont(2) && cont(3) ? 4 : 0;
  } else if (b == 0xF4) {
    n = cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
  }
  if (n == 0) return fail("invalid UTF-8 in a string");
  out.append(p_, n);
  p_ += n;
  return true;
}

bool JsonPull::read_number_text(std::string_view& text, bool& integer) {
  skip_space();
  // The whole run of characters a number may hold into the window, so the text handed out is
  // whole.
  for (const char* q = p_;;) {
    while (q != end_ &&
           (is_digit(*q) || *q == '-' || *q == '+' || *q == '.' || *q == 'e' || *q == 'E'))
      ++q;
    if (q != end_) break;
    const auto scanned = static_cast<size_t>(q - p_);
    if (!refill()) break;
    q = p_ + scanned;
  }
  const char* start = p_;
  const char* q = p_;
  if (q != end_ && *q == '-') ++q;
  if (q == end_ || !is_digit(*q)) return fail("invalid JSON");
  if (*q == '0') {
    ++q;
  } else {
    while (q != end_ && is_digit(*q)) ++q;
  }
  integer = true;
  if (q != end_ && *q == '.') {
    integer = false;
    ++q;
    if (q == end_ || !is_digit(*q)) return fail("invalid JSON");
    while (q != end_ && is_digit(*q)) ++q;
  }
  if (q != end_ && (*q == 'e' || *q == 'E')) {
    integer = false;
    ++q;
    if (q != end_ && (*q == '+' || *q == '-')) ++q;
    if (q == end_ || !is_digit(*q)) return fail("invalid JSON");
    while (q != end_ && is_digit(*q)) ++q;
  }
  p_ = q;
  text = std::string_view(start, static_cast<size_t>(q - start));
  return true;
}

namespace {

// Powers of ten a double holds exactly.
constexpr double EXACT_POWERS[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t POWERS_OF_TEN[] = {1,
                                      10,
                                      100,
                                      1'000,
                                      10'000,
                                      100'000,
                                      1'000'000,
                                      10'000'000,
                                      100'000'000,
                                      1'000'000'000,
                                      10'000'000'000,
                                      100'000'000'000,
                                      1'000'000'000'000,
                                      10'000'000'000'000,
                                      100'000'000'000'000,
                                      1'000'000'000'000'000,
                                      10'000'000'000'000'000};

// The bits of a double that a float drops, and their pattern in a double exactly halfway between
// two floats.
constexpr uint64_t BELOW_FLOAT = (uint64_t{1} << 29) - 1;
constexpr uint64_t FLOAT_HALFWAY = uint64_t{1} << 28;

// The float nearest to mantissa * 10^exp10, when one double operation gives it exactly: both
// operands exact, so the double is correctly rounded; and rounding that double to a float gives
// the float nearest the decimal unless the double sits exactly halfway between two floats (the
// halfway points are doubles, so no decimal crosses one on the way). Subnormal and huge results
// are left to the general read.
bool exact_float(uint64_t mantissa, int exp10, bool negative, float& out) {
  if (mantissa == 0) {
    out = negative ? -0.0f : 0.0f;
    return true;
  }
  if (mantissa > (uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return false;
  const auto m = static_cast<double>(static_cast<int64_t>(mantissa));  // a plain signed convert
  const double d = exp10 < 0 ? m / EXACT_POWERS[-exp10] : m * EXACT_POWERS[exp10];
  if (!(d >= static_cast<double>(std::numeric_limits<float>::min()) &&
        d < static_cast<double>(std::numeric_limits<float>::max())))
    return false;
  if ((std::bit_cast<uint64_t>(d) & BELOW_FLOAT) == FLOAT_HALFWAY) return false;
  const auto f = static_cast<float>(d);
  out = negative ? -f : f;
  return true;
}

// Eight bytes of text as a word whose lowest byte is the first character.
uint64_t load_eight(const char* s) {
  uint64_t v = 0;
  std::memcpy(&v, s, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  return v;
}

// How many ASCII digits the word starts with (0 to 8). Less '0', a digit byte is at most 9 and
// stays below 0x80 with 0x76 added, where any other byte has its top bit set; borrows and
// carries only run from a byte into later ones, past the first that is no digit.
int leading_digits(uint64_t v) {
  const uint64_t less_zero = v - 0x3030303030303030;
  const uint64_t not_digit = (less_zero | (less_zero + 0x7676767676767676)) & 0x8080808080808080;
  return not_digit == 0 ? 8 : std::countr_zero(not_digit) >> 3;
}

// The value of the word's first n digits (0 to 8): the rest shift out, and the bytes shifted in
// read as leading zeros.
uint64_t digits_value(uint64_t v, int n) {
  const int half_shift = 4 * (8 - n);  // in two steps, so that n = 0 shifts all out
  v = (v << half_shift) << half_shift;
  v = (v & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
  v = (v & 0x00FF00FF00FF00FF) * 6553601 >> 16;
  return (v & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
}

#if QUENLO_JSON_PULL_SSE2
// The inverse of an odd number modulo 2^64 (Newton's steps, each doubling the bits that hold).
constexpr uint64_t inverse_mod_2_64(uint64_t odd) {
  uint64_t x = odd;  // right in the lowest three bits
  for (int i = 0; i < 5; ++i) x *= 2 - odd * x;
  return x;
}

// 5^-k modulo 2^64, for k up to 15: m * 10^k, shifted right by k, times this is m again.
constexpr auto INVERSE_POWERS_OF_FIVE = [] {
  std::array<uint64_t, 16> t{};
  uint64_t power = 1;
  for (auto& inverse : t) {
    inverse = inverse_mod_2_64(power);
    power *= 5;
  }
  return t;
}();
static_assert(INVERSE_POWERS_OF_FIVE[15] * 30'517'578'125 == 1);

// Per count n, masks of sixteen bytes: the first n; and the second with the n after the third
// (a digit between a comma and a dot, and the fraction).
constexpr auto keep_bytes(size_t from, bool second) {
  std::array<std::array<uint8_t, 16>, 17> t{};
  for (size_t n = 0; n < t.size(); ++n) {
    for (size_t i = from; i < std::min<size_t>(from + n, 16); ++i) t[n][i] = 0xFF;
    if (second) t[n][1] = 0xFF;
  }
  return t;
}
constexpr auto KEEP_FIRST = keep_bytes(0, false);
constexpr auto KEEP_DIGIT_AND_FRACTION = keep_bytes(3, true);

// Sixteen bytes of text, which of them are digits (bit i for byte i) and the bytes less '0'.
struct SixteenBytes {
  __m128i text;
  uint32_t digits;
  __m128i less_zero;
};
[[gnu::always_inline]] inline SixteenBytes sixteen_bytes(const char* s) {
  const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i less_zero = _mm_sub_epi8(text, _mm_set1_epi8('0'));
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(less_zero, _mm_set1_epi8(9)), less_zero);
  return {text, static_cast<uint32_t>(_mm_movemask_epi8(digit)), less_zero};
}

// The sixteen bytes less '0' kept by the mask (the rest zeros) as the digits of one number, the
// first the highest: pairs of digits, then fours (pairs weighed by fours_by, 100 and 1 where all
// sixteen bytes are digit places), then eights (the earlier digit in the lower byte).
[[gnu::always_inline]] inline uint64_t sixteen_digits(__m128i less_zero, const uint8_t* keep,
                                                      __m128i fours_by) {
  const __m128i digits =
      _mm_and_si128(less_zero, _mm_loadu_si128(reinterpret_cast<const __m128i*>(keep)));
  const __m128i pairs = _mm_add_epi16(
      _mm_mullo_epi16(_mm_and_si128(digits, _mm_set1_epi16(0xFF)), _mm_set1_epi16(10)),
      _mm_srli_epi16(digits, 8));
  const __m128i fours = _mm_madd_epi16(pairs, fours_by);
  const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(0x0001'2710));
  const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
  return (both & 0xFFFF'FFFF) * POWERS_OF_TEN[8] + (both >> 32);
}

// The float nearest to scaled / 10^places, for a number with n digits after its dot (the scaled
// value ends in places - n zeros): scaled to the nearest double, times tenth_power (the nearest
// double to 10^-places), instead of the exact quotient. Three roundings leave the product within
// four steps of the quotient's last bit, so it rounds to the same float unless it lies that close
// to a point halfway between two floats; those take the exact division, of the digits without
// their trailing zeros. False when even that cannot tell.
[[gnu::always_inline]] inline bool scaled_float(uint64_t scaled, int places, double tenth_power,
                                                int n, bool negative, float& out) {
  // Zero goes the quick way too: no bits near a midpoint, and its sign is kept.
  const double d = static_cast<double>(static_cast<int64_t>(scaled)) * tenth_power;
  constexpr uint64_t NEAR = 8;
  if (((std::bit_cast<uint64_t>(d) - FLOAT_HALFWAY + NEAR) & BELOW_FLOAT) <= 2 * NEAR) {
    const int k = places - n;
    const uint64_t mantissa = (scaled >> k) * INVERSE_POWERS_OF_FIVE[static_cast<size_t>(k)];
    return exact_float(mantissa, -n, negative, out);
  }
  const auto f = static_cast<float>(d);
  out = negative ? -f : f;
  return true;
}

// The most digits short_fraction takes after the dot: with the one before it, fifteen in all,
// below 2^53.
constexpr unsigned SHORT_FRACTION_DIGITS = 14;

// The common form of the history's levels, one digit, a dot and up to SHORT_FRACTION_DIGITS more
// with no exponent, its sixteen bytes after the dot taken at once, as the value times 10^16. The
// end of the number, or null for any other form (the general scan decides those). Reads s[0] to
// s[17].
[[gnu::always_inline]] inline const char* short_fraction(const char* s, bool negative, float& out) {
  const SixteenBytes bytes = sixteen_bytes(s + 2);
  // The count of digits, at most 16: the bits above the sixteen stand for bytes not digits.
  const int n = __builtin_ctz(~bytes.digits);
  if (static_cast<unsigned>(n - 1) >= SHORT_FRACTION_DIGITS || (s[2 + n] | 0x20) == 'e')
    return nullptr;
  const uint64_t scaled = static_cast<uint64_t>(s[0] - '0') * POWERS_OF_TEN[16] +
                          sixteen_digits(bytes.less_zero, KEEP_FIRST[static_cast<size_t>(n)].data(),
                                         _mm_set1_epi32(0x0001'0064));
  return scaled_float(scaled, 16, 1e-16, n, negative, out) ? s + 2 + n : nullptr;
}

// The same form behind the comma before it, as a run of the history's levels has them, with no
// sign and up to twelve digits after the dot: the comma, the digit, the dot, the fraction and the
// byte that ends it checked in one read of sixteen bytes, the value taken times 10^13. The end of
// the number, or null for anything else (the way with the comma taken apart decides). Reads q[0]
// to q[15].
[[gnu::always_inline]] inline const char* comma_short_fraction(const char* q, float& out) {
  const SixteenBytes bytes = sixteen_bytes(q);
  const auto marks = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(
      bytes.text, _mm_setr_epi8(',', 0, '.', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))));
  const auto exponents = static_cast<uint32_t>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_or_si128(bytes.text, _mm_set1_epi8(0x20)), _mm_set1_epi8('e'))));
  // The bytes from the fifth on that are no digit: the first of them ends the number.
  const uint32_t ends = ~bytes.digits & 0xFFF0;
  const uint32_t end = ends & (0u - ends);
  if (((marks & 0b0101) | (bytes.digits & 0b1010)) != 0b1111 || (end & ~exponents) == 0)
    return nullptr;
  const int n = std::countr_zero(end) - 3;
  // The digit before the dot and the fraction as one number: the first pair (comma, digit) is
  // worth ten times the second (dot, first fraction digit), not a hundred.
  const uint64_t scaled =
      sixteen_digits(bytes.less_zero, KEEP_DIGIT_AND_FRACTION[static_cast<size_t>(n)].data(),
                     _mm_setr_epi16(10, 1, 100, 1, 100, 1, 100, 1));
  return scaled_float(scaled, 13, 1e-13, n, false, out) ? q + 3 + n : nullptr;
}
#endif

// The most bytes scan_plain_float looks at from where it starts.
constexpr ptrdiff_t PLAIN_FLOAT_REACH = 32;

// A number with a fraction as the history writes them (up to seven integer digits, up to
// sixteen in the fraction, at most nineteen in all, an exponent of up to three digits) read to
// the nearest float without a general conversion, the digits taken a word at a time. The end of
// the number, or null for any other form or a value exact_float leaves to the general read. Looks
// at no more than PLAIN_FLOAT_REACH bytes.
[[gnu::always_inline]] inline const char* scan_plain_float(const char* s, float& out) {
  // A branch, not arithmetic, for the sign: the places of what follows are then known without
  // waiting for the byte.
  bool negative = false;
  if (*s == '-') {
    negative = true;
    ++s;
  }
  // One digit before the dot is the common case (levels, gains): its fraction's place is known
  // at once, without waiting for the word's scan.
  int whole_digits = 1;
  uint64_t whole = static_cast<uint64_t>(s[0] - '0');
  if (is_digit(s[0]) && s[1] == '.') {
#if QUENLO_JSON_PULL_SSE2
    if (const char* end = short_fraction(s, negative, out)) return end;
#endif
  } else {
    const uint64_t head = load_eight(s);
    whole_digits = leading_digits(head);
    if (whole_digits == 0 || whole_digits == 8 || s[whole_digits] != '.' || s[0] == '0')
      return nullptr;
    whole = digits_value(head, whole_digits);
  }
  const char* fraction = s + whole_digits + 1;
  const uint64_t first = load_eight(fraction);
  const uint64_t second = load_eight(fraction + 8);
  const int first_digits = leading_digits(first);
  const int second_digits = leading_digits(second) & -static_cast<int>(first_digits == 8);
  const int fraction_digits = first_digits + second_digits;
  if (first_digits == 0 || second_digits == 8 || whole_digits + fraction_digits > 19)
    return nullptr;
  const uint64_t mantissa = whole * POWERS_OF_TEN[fraction_digits] +
                            digits_value(first, first_digits) * POWERS_OF_TEN[second_digits] +
                            digits_value(second, second_digits);
  const char* q = fraction + fraction_digits;
  int exp10 = -fraction_digits;
  if (*q == 'e' || *q == 'E') {
    ++q;
    const bool minus = *q == '-';
    q += *q == '+' || *q == '-';
    int e = 0, n = 0;
    for (; n < 4 && is_digit(*q); ++n, ++q) e = e * 10 + (*q - '0');
    if (n == 0 || n == 4) return nullptr;
    exp10 += minus ? -e : e;
  }
  return exact_float(mantissa, exp10, negative, out) ? q : nullptr;
}

}  // namespace

bool JsonPull::read_plain_float(float& out) {
  skip_space();
  ensure(PLAIN_FLOAT_REACH);
  const char* after = nullptr;
  if (end_ - p_ >= PLAIN_FLOAT_REACH) {
    after = scan_plain_float(p_, out);
  } else {
    // Near the end the scan reads a copy padded with white space, which ends a number as the
    // end of the text does.
    char padded[PLAIN_FLOAT_REACH];
    std::memset(padded, ' ', sizeof padded);
    if (p_ != end_) std::memcpy(padded, p_, static_cast<size_t>(end_ - p_));
    if (const char* end = scan_plain_float(padded, out)) after = p_ + (end - padded);
  }
  if (after == nullptr) return false;
  p_ = after;
  return true;
}

size_t JsonPull::take_plain_floats(float* out, size_t room) {
  if (!ok() || depth_ == 0) return 0;
  // Each element takes at most its separator and a scan's reach: as many as surely fit in what
  // the window holds go without a check each; the last few of the text take the general way.
  constexpr ptrdiff_t STEP = PLAIN_FLOAT_REACH + 1;
  const char* q = p_;
  bool first = fresh_[depth_];
  size_t taken = 0;
  const char* after = q;
  while (taken < room && after != nullptr) {
    const ptrdiff_t sure = (end_ - q) / STEP;
    if (sure == 0) {
      p_ = q;
      const bool more = refill();
      q = p_;
      if (!more) break;
      continue;
    }
    const size_t stop = taken + std::min(static_cast<size_t>(sure), room - taken);
    if (first) {
      after = scan_plain_float(q, out[taken]);
      if (after == nullptr) break;
      q = after;
      first = false;
      ++taken;
    }
    for (; taken < stop; ++taken) {
#if QUENLO_JSON_PULL_SSE2
      if (const char* end = comma_short_fraction(q, out[taken])) {
        q = end;
        continue;
      }
#endif
      after = *q == ',' ? scan_plain_float(q + 1, out[taken]) : nullptr;
      if (after == nullptr) break;
      q = after;
    }
  }
  p_ = q;
  fresh_[depth_] = first;
  return taken;
}

// Integers that fit keep their kind (non-negative ones unsigned, "-0" the unsigned zero);
// others, and every number with a fraction or exponent, are doubles with their text kept.
bool JsonPull::number_value(std::string_view text, bool integer, JsonValue& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  if (integer) {
    if (text[0] == '-') {
      int64_t v = 0;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) {
        if (v == 0)
          out.data = uint64_t{0};
        else
          out.data = v;
        return true;
      }
    } else {
      uint64_t v = 0;
      auto [ptr, ec] = std::from_chars(first, last, v);
      if (ec == std::errc() && ptr == last) {
        out.data = v;
        return true;
      }
    }
  }
  double d = 0.0;
  auto [ptr, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) {
    // Too small comes out as zero or a subnormal, as the C library reads it; too large fails.
    d = std::strtod(std::string(text).c_str(), nullptr);
  } else if (ec != std::errc() || ptr != last) {
    return fail("invalid JSON");
  }
  if (!std::isfinite(d)) return fail("number overflow");
  out.data = JsonFloat{d, std::string(text)};
  return true;
}

bool JsonPull::read_scalar(JsonValue& out) {
  switch (peek()) {
    case 'n':
      out.data = nullptr;
      return literal("null");
    case 't':
      out.data = true;
      return literal("true");
    case 'f':
      out.data = false;
      return literal("false");
    case '"': {
      std::string s;
      if (!read_string(s)) return false;
      out.data = std::move(s);
      return true;
    }
    default: {
      std::string_view text;
      bool integer = false;
      return read_number_text(text, integer) && number_value(text, integer, out);
    }
  }
}

bool JsonPull::read_value(JsonValue& out) {
  const char c = peek();
  if (c == '{') {
    if (!begin_object()) return false;
    JsonObject members;
    std::string key;
    while (next_member(key)) {
      JsonValue v;
      if (!read_value(v)) return false;
      members.emplace_back(std::move(key), std::move(v));
      key = std::string();
    }
    if (!ok()) return false;
    out.data = std::move(members);
    return true;
  }
  if (c == '[') {
    if (!begin_array()) return false;
    JsonArray items;
    while (next_element()) {
      JsonValue v;
      if (!read_value(v)) return false;
      items.push_back(std::move(v));
    }
    if (!ok()) return false;
    out.data = std::move(items);
    return true;
  }
  return read_scalar(out);
}

bool JsonPull::skip_value() {
  const char c = peek();
  if (c == '{') {
    if (!begin_object()) return false;
    std::string key;
    while (next_member(key))
      if (!skip_value()) return false;
    return ok();
  }
  if (c == '[') {
    if (!begin_array()) return false;
    while (next_element())
      if (!skip_value()) return false;
    return ok();
  }
  if (c == '"') {
    std::string s;
    return read_string(s);
  }
  if (c == 'n' || c == 't' || c == 'f') {
    JsonValue v;
    return read_scalar(v);
  }
  std::string_view text;
  bool integer = false;
  JsonValue v;
  return read_number_text(text, integer) && number_value(text, integer, v);
}

bool JsonPull::finish() {
  if (!ok()) return false;
  if (peek() != '\0' || p_ != end_) return fail("text after the JSON value");
  return true;
}

}  // namespace quenlo
