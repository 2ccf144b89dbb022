// The one-pass record reader against the two references it must agree with: nlohmann's own
// strict parser on which documents are JSON at all, and the tree readers (parse_strict_json then
// read_json) on which records come out. Hand-picked documents plus many random mutations of a
// valid one.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <random>

#include "base/record_json.h"

namespace quenlo {
namespace {

struct Inner {
  std::string name;
  float level = 0.5f;
  std::optional<std::string> note;
  std::vector<float> wave;
};

template <class Visit, class... T>
requires(std::same_as<std::remove_const_t<T>, Inner>&&...) void fields(Visit&& visit, T&... r) {
  visit("name", r.name...);
  visit("level", r.level...);
  visit("note", r.note...);
  visit("wave", r.wave...);
}

struct Outer {
  uint32_t version = 1;
  int64_t at = 0;
  double tempo = 120.0;
  bool done = false;
  std::vector<std::string> tags;
  std::map<std::string, std::string> extra;
  std::vector<Inner> items;
  std::optional<Inner> first;
};

template <class Visit, class... T>
requires(std::same_as<std::remove_const_t<T>, Outer>&&...) void fields(Visit&& visit, T&... r) {
  visit("version", r.version...);
  visit("at", r.at...);
  visit("tempo", r.tempo...);
  visit("done", r.done...);
  visit("tags", r.tags...);
  visit("extra", r.extra...);
  visit("items", r.items...);
  visit("first", r.first...);
}

// What a reader made of a document: nothing, or the record written back out.
std::optional<std::string> by_tree(std::string_view text) {
  auto root = parse_strict_json(text);
  if (!root) return std::nullopt;
  Outer r{};
  if (!read_json(*root, r)) return std::nullopt;
  return record_document(r, JsonLayout::Compact).value();
}

std::optional<std::string> in_one_pass(std::string_view text) {
  Outer r{};
  if (!pull_record_document(text, r)) return std::nullopt;
  return record_document(r, JsonLayout::Compact).value();
}

// The same reader fed the text a few bytes at a time, as a file comes, from a window that may
// start smaller than one value: each edge between pieces falls somewhere else.
std::optional<std::string> in_pieces(std::string_view text, size_t piece, size_t window) {
  size_t at = 0;
  JsonPull in(
      [&](char* data, size_t room) -> std::expected<size_t, std::string> {
        const size_t n = std::min({piece, room, text.size() - at});
        std::memcpy(data, text.data() + at, n);
        at += n;
        return n;
      },
      window);
  Outer r{};
  if (!pull_record_document(in, r)) return std::nullopt;
  return record_document(r, JsonLayout::Compact).value();
}

struct Pieces {
  size_t piece, window;
};
constexpr Pieces PIECES[] = {{1, 2}, {3, 5}, {7, 64}, {64, 16}, {4096, 1 << 20}};

bool nlohmann_accepts(std::string_view text) {
  return nlohmann::json::accept(text, /*ignore_comments=*/false);
}

const char* const VALID =
    R"({"version": 2, "at": -17, "tempo": 99.5, "done": true, "tags": ["a", "b\u00e9\ud83c\udfb8"],)"
    R"( "extra": {"k": "v", "k": "w"}, "unknown": [1, {"x": null}, -0, 1e-400, 18446744073709551616],)"
    R"( "items": [{"name": "one", "level": 0.25, "note": null, "wave": [0.1, 1, -2.5e-3, 3.4e38]},)"
    R"( {"name": "two\n\"q\"", "level": 1e-45, "note": "n", "wave": []}],)"
    R"( "first": {"name": "x", "level": -0.0}})";

// A wave written compactly, as the history writes it, so that damage lands in runs of floats read
// at once too.
const char* const COMPACT_WAVE_TEXT =
    R"({"items":[{"name":"w","wave":[0.5454702,0.36353493,-0.17186531,1.2345e-6,0.0,-0.0,)"
    R"(118.5,0.0072237058,7.0e+3,0.25,0.5,0.75,1.0,0.125,0.0625,0.03125,0.9999999,0.1]}]})";

TEST(RecordPull, HandPickedDocumentsReadAsTheTreeReadersReadThem) {
  const std::string cases[] = {
      VALID,
      R"({})",
      R"({"version": 4294967296})",         // too wide for 32 bits
      R"({"version": 1.0})",                // an integer field given a fraction
      R"({"at": 9223372036854775808})",     // too wide for a signed 64-bit integer
      R"({"at": -9223372036854775809})",    // too wide: kept as a double, refused
      R"({"tempo": 1e400})",                // overflows a double
      R"({"items": [{"level": 3.5e38}]})",  // beyond a float
      R"({"items": [{"level": 3.4028235e38}]})",
      R"({"items": [{"level": 1e-50}]})",  // below the smallest float: zero
      R"({"items": [{"level": 7}]})",      // an integer for a float
      R"({"done": true, "done": false})",  // a known key twice
      R"({"odd": 1, "odd": 2})",           // an unknown key twice
      R"({"first": null})",
      R"({"first": {"name": 1}})",
      R"({"extra": {"k": 1}})",
      R"({"tags": "a"})",
      R"({"items": [{}, {"wave": [1, "2"]}]})",
      R"({"unknown": [1, 2,]})",
      R"({"unknown": "\ud800"})",
      R"({"unknown": "\udc00\ud800"})",
      R"({"unknown": 01})",
      R"({"unknown": -})",
      R"({"unknown": 1.})",
      R"({"unknown": .5})",
      R"({"unknown": 1e})",
      R"({"unknown": tru})",
      R"({"unknown": "tab	inside"})",
      "{\"unknown\": \"\xC0\x80\"}",          // an overlong form
      "{\"unknown\": \"\xED\xA0\x80\"}",      // a surrogate in UTF-8
      "{\"unknown\": \"\xF4\x90\x80\x80\"}",  // past U+10FFFF
      "{\"unknown\": \"\xE2\x82\xAC\xF0\x9F\x8E\xB8\"}",
      "{\"unknown\": \"\\u0000\"}",
      R"([])",
      R"("text")",
      R"({"version": 2} {})",
      R"({"version": 2,})",
      R"({,"version": 2})",
      R"({"version" 2})",
      "",
      " ",
      "{} ",
      "\xEF\xBB\xBF{}",
  };
  for (const std::string& text : cases) {
    EXPECT_EQ(in_one_pass(text), by_tree(text)) << text;
    for (const Pieces p : PIECES)
      EXPECT_EQ(in_pieces(text, p.piece, p.window), by_tree(text))
          << text << " in pieces of " << p.piece << " through a window of " << p.window;
    if (!text.starts_with("\xEF\xBB\xBF")) {
      EXPECT_EQ(parse_strict_json(text).has_value(), nlohmann_accepts(text)) << text;
    }
  }
  EXPECT_TRUE(in_one_pass(VALID).has_value());
}

// The wave's floats from one pass against the tree reader's, bit for bit: the shortest texts of
// random floats (as the history writes them), random decimals of every length and scale, and
// texts on or next to the point halfway between two floats, where a careless conversion rounds
// the wrong way.
TEST(RecordPull, FloatsReadBitForBitAsTheTreeReaderReadsThem) {
  std::vector<std::string> texts = {"0.0",
                                    "-0.0",
                                    "0.5",
                                    "1.0",
                                    "16777217.0",
                                    "16777217.000000001",
                                    "16777216.999999999",
                                    "-16777219.0",
                                    "33554434.0",
                                    "1.00000005960464477539",
                                    "1.000000059604644775390625",
                                    "3.4028234e38",
                                    "3.4028235e38",
                                    "1.17549435e-38",
                                    "1.1754942e-38",
                                    "1.0e-45",
                                    "0.0e999",
                                    "123456789012345678.9",
                                    "1234567890123456789.5",
                                    "0.00000000000000000000012345",
                                    "9007199254740993.0",
                                    "1.5e22",
                                    "1.5e23",
                                    "2.5E-22",
                                    "7.0e+3",
                                    "-0.1e1",
                                    "0.1234567890123456789",
                                    "0.12345678901234567890",
                                    "12.12345678901234567",
                                    "0.00000000",
                                    "0.12345678e3",
                                    "0.9999999999999999999"};
  std::mt19937 gen(11);
  for (int i = 0; i < 20000; ++i) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(gen()));
    if (std::isfinite(f)) texts.push_back(*json_float_text(f));
    std::string d = std::to_string(gen() % 100000) + "." + std::to_string(gen());
    if (i % 3 == 0) d += "e" + std::to_string(static_cast<int>(gen() % 79) - 45);
    texts.push_back(d);
    // Next to a float's upper halfway point, one digit before the dot and seven to twelve after
    // it (the levels' own form), from about 2e-6 to 8.
    const float g = std::bit_cast<float>(0x36000000u + static_cast<uint32_t>(gen() % 0x0B000000u));
    const double mid =
        (static_cast<double>(g) + std::nextafter(g, std::numeric_limits<float>::max())) / 2.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", 7 + static_cast<int>(gen() % 6), mid);
    texts.push_back(buf);
  }
  // Twelve-digit texts from 4 to 8 that come within a few doubles of a float's halfway point, as
  // close as texts of the levels' form come to one.
  for (int found = 0, tries = 0; found < 500 && tries < 1'000'000; ++tries) {
    const float g = std::bit_cast<float>(0x40800000u + static_cast<uint32_t>(gen() % 0x00800000u));
    const double mid =
        (static_cast<double>(g) + std::nextafter(g, std::numeric_limits<float>::max())) / 2.0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.12f", mid);
    const auto apart =
        std::bit_cast<int64_t>(std::strtod(buf, nullptr)) - std::bit_cast<int64_t>(mid);
    if (apart < -3 || apart > 3) continue;
    texts.push_back(buf);
    ++found;
  }
  // Spaced out, every element takes the one-at-a-time way; compact, as the history is written,
  // runs of them go at once.
  for (const char* separator : {", ", ","}) {
    std::string doc = R"({"items": [{"wave": [)";
    for (size_t k = 0; k < texts.size(); ++k) doc += (k > 0 ? separator : "") + texts[k];
    doc += "]}]}";
    auto root = parse_strict_json(doc);
    ASSERT_TRUE(root.has_value());
    Outer tree{}, pulled{};
    ASSERT_TRUE(read_json(*root, tree).has_value());
    ASSERT_TRUE(pull_record_document(doc, pulled));
    const std::vector<float>& a = tree.items.at(0).wave;
    const std::vector<float>& b = pulled.items.at(0).wave;
    ASSERT_EQ(a.size(), texts.size());
    ASSERT_EQ(b.size(), texts.size());
    for (size_t k = 0; k < texts.size(); ++k)
      EXPECT_EQ(std::bit_cast<uint32_t>(a[k]), std::bit_cast<uint32_t>(b[k])) << texts[k];
    // Through a window, written back: the same bytes.
    for (const Pieces p : {Pieces{5, 8}, Pieces{1000, 4096}})
      EXPECT_EQ(in_pieces(doc, p.piece, p.window), record_document(tree, JsonLayout::Compact));
  }
}

// A source that fails part way fails the whole record; one that ends early leaves it unread.
TEST(RecordPull, ASourceThatFailsOrEndsEarlyGivesNoRecord) {
  const std::string text = COMPACT_WAVE_TEXT;
  for (const bool fails : {true, false}) {
    size_t at = 0;
    JsonPull in(
        [&](char* data, size_t room) -> std::expected<size_t, std::string> {
          if (at >= text.size() / 2) {
            if (fails) return std::unexpected(std::string("Input/output error"));
            return 0;
          }
          const size_t n = std::min<size_t>({room, 10, text.size() / 2 - at});
          std::memcpy(data, text.data() + at, n);
          at += n;
          return n;
        },
        16);
    Outer r{};
    EXPECT_FALSE(pull_record_document(in, r));
    EXPECT_EQ(in.error(), fails ? "Input/output error" : "invalid JSON");
  }
  EXPECT_TRUE(in_pieces(text, 10, 16).has_value());
}

// The float the general conversion gives for a number's whole text.
std::optional<float> converted(std::string_view text) {
  float f = 0.0f;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), f);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return f;
}

// The quick read of a single number, alone in the text (the end near, so a padded copy is
// scanned) and followed by a long tail (scanned in place): either it declines and takes nothing,
// or it takes the whole number and gives the general conversion's float, bit for bit.
struct QuickRead {
  bool taken = false;
  float value = 0.0f;
};
QuickRead quick_read(const std::string& text, const std::string& tail) {
  const std::string doc = text + tail;
  JsonPull in(doc);
  QuickRead r;
  r.taken = in.read_plain_float(r.value);
  if (r.taken) {
    // What follows is the tail, untouched.
    EXPECT_EQ(in.peek(), tail.empty() ? '\0' : tail[0]) << text;
  } else {
    // Declining takes nothing: the number is still there for the general read.
    EXPECT_EQ(in.peek(), text[0]) << text;
  }
  return r;
}

// Texts around the halfway points of 20,000 random floats with bits from low to high: the
// midpoint and the doubles on either side of it, printed by format with a precision from least
// to least + spread - 1. Each one the quick read takes must match the general conversion; how
// many it took.
size_t quick_reads_near_midpoints(std::mt19937& gen, uint32_t low, uint32_t high,
                                  const char* format, int least, int spread = 8) {
  size_t taken = 0;
  for (int i = 0; i < 20000; ++i) {
    const float f = std::bit_cast<float>(low + static_cast<uint32_t>(gen() % (high - low)));
    const double next = std::nextafter(f, std::numeric_limits<float>::max());
    const double mid = (static_cast<double>(f) + next) / 2.0;
    const int precision = least + static_cast<int>(gen() % static_cast<unsigned>(spread));
    for (const double d : {std::nextafter(mid, 0.0), mid, std::nextafter(mid, 1e9)}) {
      char buf[64];
      std::snprintf(buf, sizeof buf, format, precision, d);
      const std::string text = buf;
      const QuickRead r = quick_read(text, ",0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");
      if (!r.taken) continue;
      ++taken;
      EXPECT_EQ(std::bit_cast<uint32_t>(r.value), std::bit_cast<uint32_t>(*converted(text)))
          << text;
    }
  }
  return taken;
}

TEST(RecordPull, QuickFloatReadMatchesTheGeneralConversionOrDeclines) {
  struct Case {
    const char* text;
    bool quick;  // the common forms must not fall to the general conversion
  };
  const Case cases[] = {
      {"0.0", true},
      {"-0.0", true},
      {"0.5454702", true},
      {"0.0072237058", true},
      {"-0.75", true},
      {"118.5", true},
      {"1234567.0", true},
      {"1.2345e-6", true},
      {"7.0e+3", true},
      {"1.5e22", true},
      {"-0.1e1", true},
      {"0.0e999", true},
      {"9.99999999999999", true},  // one digit and fourteen after the dot
      {"0.00000000000001", true},
      {"-3.0", true},
      {"0.123456789012345", true},     // fifteen fraction digits: the most taken at once
      {"0.1234567890123456", false},   // sixteen: left to the general read
      {"0.12345678901234567", false},  // seventeen
      {"8388608.5", false},            // exactly halfway between two floats: to even, below
      {"8388609.5", false},            // exactly halfway: to even, above
      {"4194304.25", false},           // halfway again, a step of a half
      {"8388608.500000001", true},     // just past halfway
      {"8388608.499999999", true},     // just short of it
      {"1.000000059604645", true},     // next to halfway above 1, sixteen digits in all
      {"1.000000059604644", true},
      {"1.00000005960464478", false},  // seventeen fraction digits: the general read
      {"0.333333343267441", true},
      {"3.4028234e38", false},        // near the top: the general read
      {"1.17549435e-38", false},      // the smallest normal float: exponent too far
      {"1.0e-45", false},             // subnormal
      {"9999999.9999999999", false},  // beyond 2^53 in the mantissa
      {"12345678.5", false},          // eight integer digits
      {"1.0e0001", false},            // four exponent digits
      {"2.5E-22", false},             // the quotient's exponent too far
      {"9007199254740993.0", false},
      {"16777217.0", false},
      {"1", false},
      {"-7", false},
      {"01.5", false},
      {"00.5", false},
      {"1.", false},
      {".5", false},
      {"-.5", false},
      {"1.e5", false},
      {"1.5e", false},
      {"1.5e+", false},
      {"-", false},
      {"--1.0", false},
      {"+1.0", false},
  };
  for (const Case& c : cases) {
    for (const std::string tail : {"", ",0.25,0.5,0.75,1.0,1.25,1.5,1.75,2.0,2.25]"}) {
      const QuickRead r = quick_read(c.text, tail);
      EXPECT_EQ(r.taken, c.quick) << c.text << tail;
      if (!r.taken) continue;
      const std::optional<float> expected = converted(c.text);
      ASSERT_TRUE(expected.has_value()) << c.text;
      EXPECT_EQ(std::bit_cast<uint32_t>(r.value), std::bit_cast<uint32_t>(*expected)) << c.text;
    }
  }
  // Around the halfway points of random floats from about 1e-9 to 2^23 the quick read holds: the
  // midpoint and the doubles on either side of it, written with 9 to 16 significant digits.
  std::mt19937 gen(23);
  EXPECT_GT(quick_reads_near_midpoints(gen, 0x30000000u, 0x4B000000u, "%.*e", 8), 50000u);
  // The same in the history's own form, one digit before the dot, up to fourteen after it and no
  // exponent, for floats from about 2e-6 to 8: the midpoint and its neighbours rounded to each
  // count of fraction digits land on both sides of it and often within a few steps of a double,
  // where the quick product must give way to the exact quotient. All are taken but those whose
  // nearest double is a midpoint.
  EXPECT_GT(quick_reads_near_midpoints(gen, 0x36000000u, 0x41000000u, "%.*f", 7), 59000u);
  // From 1 to 8 with all fourteen digits, the closest such texts come to the midpoints: often
  // within a step or two of one, where only the exact quotient can tell the side.
  EXPECT_GT(quick_reads_near_midpoints(gen, 0x3F800000u, 0x41000000u, "%.*f", 14, 1), 55000u);
}

// Many random damages of a valid document, each judged alike by the three readers.
void damage_rounds(const std::string& valid) {
  const std::string bytes_to_use = std::string("{}[],:\"\\/ \t\n0123456789.-+eEtrufalsn") +
                                   "\x01\x1f\x7f\x80\xbf\xc2\xe0\xed\xf0\xf4\xff" + "ud8c";
  std::mt19937 gen(5);
  size_t readable = 0;
  for (int round = 0; round < 10'000; ++round) {
    std::string text = valid;
    const int changes = 1 + static_cast<int>(gen() % 3);
    for (int k = 0; k < changes; ++k) {
      const size_t at = gen() % text.size();
      const char c = bytes_to_use[gen() % bytes_to_use.size()];
      switch (gen() % 3) {
        case 0:
          text[at] = c;
          break;
        case 1:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c);
          break;
        default:
          text.erase(at, 1);
          break;
      }
    }
    auto pulled = in_one_pass(text);
    ASSERT_EQ(pulled, by_tree(text)) << text;
    const Pieces p = PIECES[static_cast<size_t>(round) % std::size(PIECES)];
    ASSERT_EQ(in_pieces(text, p.piece, p.window), pulled)
        << text << " in pieces of " << p.piece << " through a window of " << p.window;
    ASSERT_EQ(parse_strict_json(text).has_value(), nlohmann_accepts(text)) << text;
    readable += pulled.has_value();
  }
  // The damage must leave some documents readable, or the comparison proves little.
  EXPECT_GT(readable, 500u);
}

TEST(RecordPull, RandomDamageIsJudgedAlikeByAllThreeReaders) {
  for (const char* valid_text : {VALID, COMPACT_WAVE_TEXT}) {
    SCOPED_TRACE(valid_text);
    damage_rounds(valid_text);
  }
}

TEST(RecordPull, NestingStopsAtTheLimitInBothReaders) {
  std::string deep = R"({"unknown": )" + std::string(JSON_MAX_DEPTH - 1, '[') +
                     std::string(JSON_MAX_DEPTH - 1, ']') + "}";
  EXPECT_TRUE(in_one_pass(deep).has_value());
  std::string deeper =
      R"({"unknown": )" + std::string(JSON_MAX_DEPTH, '[') + std::string(JSON_MAX_DEPTH, ']') + "}";
  EXPECT_FALSE(in_one_pass(deeper).has_value());
  EXPECT_FALSE(by_tree(deeper).has_value());
}

}  // namespace
}  // namespace quenlo
