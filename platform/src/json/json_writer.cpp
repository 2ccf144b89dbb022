/*
 * Builds a JSON document in one string as the calls come in. Scalars and containers alike pass
 * through before_value(), which sets the comma or reports a value in the wrong place; levels_
 * holds the open containers and after_key_ marks a key still waiting for its value. Misuse does
 * not throw: fail() records it, later calls carry on, and finish() returns the error instead of
 * the text. Floats are split into shortest digits and an exponent, then laid out by rules of our
 * own.
 */
#include "json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "text/utf8.h"

namespace quenlo {
namespace {

// Shortest round-trip digits and decimal exponent: value = 0.D... laid out as D[0].D[1..] e exp.
struct ShortestDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;  // scientific exponent of the first digit
};

// Takes apart the scientific form: 0.0015 prints as "1.5e-03", which gives digits "15" and
// exponent -3.
template <class F>
ShortestDigits shortest_digits(F value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;  // the buffer is large enough for any float or double
  std::string_view text(buf, static_cast<size_t>(end - buf));
  ShortestDigits out;
  if (text.front() == '-') {
    out.negative = true;
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') out.digits.push_back(c);
  }
  std::string_view exp = text.substr(e + 1);
  // from_chars accepts a minus sign but not a plus.
  if (exp.front() == '+') exp.remove_prefix(1);
  std::from_chars(exp.data(), exp.data() + exp.size(), out.exponent);
  return out;
}

// Plain decimals while the magnitude is between 1e-5 and 10^plain_limit, an exponent outside.
std::string lay_out(const ShortestDigits& d, int plain_limit) {
  const int n = static_cast<int>(d.digits.size());
  const int kk = d.exponent + 1;  // the value lies in [10^(kk-1), 10^kk)
  std::string out = d.negative ? "-" : "";
  // All digits stand before the point: 1500 has digits "15" and kk 4, so two zeros are added for
  // "1500.0". Zero has one digit and kk 1, giving "0.0". The ".0" keeps the number recognisable as
  // a float.
  if (kk >= n && kk <= plain_limit) {
    out += d.digits;
    out.append(static_cast<size_t>(kk - n), '0');
    out += ".0";
  } else if (kk > 0 && kk <= plain_limit) {
    // The point falls inside the digits: 12.5 has digits "125" and kk 2, so it is cut after "12".
    out += d.digits.substr(0, static_cast<size_t>(kk));
    out += '.';
    out += d.digits.substr(static_cast<size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // For 0.0015 kk is -2, so two zeros go between the point and "15". The smallest power of ten
    // written this way is 1e-5, as 0.00001.
    out += "0.";
    out.append(static_cast<size_t>(-kk), '0');
    out += d.digits;
  } else {
    out += d.digits.front();
    if (n > 1) {
      out += '.';
      out += d.digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

}  // namespace

// Floats need their own overload: 0.1f widened to double would print as 0.10000000149011612
// instead of 0.1. With the limit of 13, 1e12 is still written out in full and 1e13 becomes "1e13".
std::optional<std::string> json_float_text(float f) {
  if (!std::isfinite(f)) return std::nullopt;
  return lay_out(shortest_digits(f), 13);
}

std::optional<std::string> json_float_text(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  return lay_out(shortest_digits(d), 16);
}

std::string json_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    Utf8Step step = utf8_next(s, i);
    char32_t c = step.scalar;
    // Tested first, so a malformed sequence is replaced whatever scalar the step reports.
    if (!step.valid) {
      append_utf8(out, U'\uFFFD');
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out.append(s.substr(i, step.length));
    }
    i += step.length;
  }
  out += '"';
  return out;
}

// ---- writer ---------------------------------------------------------------------------------

JsonWriter::JsonWriter(JsonLayout layout, size_t reserve) : layout_(layout) {
  out_.reserve(reserve);
}

void JsonWriter::fail(std::string why) {
  // The first error is kept, since later ones often just follow from it.
  if (!error_) error_ = std::move(why);
}

// Comma and, when pretty, a new line indented to the current level.
void JsonWriter::separate() {
  Level& level = levels_.back();
  // Counts the members of the innermost container: the first gets no comma, and close() uses the
  // count to keep empty containers on one line.
  if (level.count++ > 0) out_ += ',';
  if (layout_ == JsonLayout::Pretty) {
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
  }
}

void JsonWriter::before_value() {
  // key() has already written the comma and indent for this member, so its value follows directly.
  if (after_key_) {
    after_key_ = false;
  } else if (levels_.empty()) {
    if (done_) fail("more than one top-level value");
  } else if (levels_.back().is_object) {
    fail("object member without a key");
  } else {
    separate();
  }
}

JsonWriter& JsonWriter::scalar(std::string_view text) {
  before_value();
  out_ += text;
  // Only a scalar at the top level ends the document here; a container ends it in close().
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::open(bool is_object) {
  before_value();
  out_ += is_object ? '{' : '[';
  // Pushed after before_value(), so the comma is counted in the parent and the children indent one
  // level deeper.
  levels_.push_back({is_object, 0});
  return *this;
}

JsonWriter& JsonWriter::close(bool is_object) {
  // A key still waiting for its value also blocks the closing, which would otherwise leave "key":
  // with nothing after it.
  if (levels_.empty() || levels_.back().is_object != is_object || after_key_) {
    fail("unbalanced object or array");
    return *this;
  }
  size_t count = levels_.back().count;
  levels_.pop_back();
  if (count > 0 && layout_ == JsonLayout::Pretty) {
    out_ += '\n';
    out_.append(2 * levels_.size(), ' ');
  }
  out_ += is_object ? '}' : ']';
  if (levels_.empty()) done_ = true;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view k) {
  if (levels_.empty() || !levels_.back().is_object || after_key_) {
    fail("key outside an object");
    return *this;
  }
  separate();
  out_ += json_quote(k);
  out_ += layout_ == JsonLayout::Pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(float f) {
  auto text = json_float_text(f);
  if (!text) fail("a number that is not finite");
  // The null only keeps the text well formed while writing goes on; the recorded error means
  // finish() will not return it.
  return scalar(text ? *text : "null");
}

JsonWriter& JsonWriter::value(double d) {
  auto text = json_float_text(d);
  if (!text) fail("a number that is not finite");
  return scalar(text ? *text : "null");
}

JsonWriter& JsonWriter::value(const std::optional<std::string>& s) {
  return s ? value(std::string_view(*s)) : null();
}

JsonWriter& JsonWriter::value(const std::vector<std::string>& items) {
  begin_array();
  for (const auto& item : items) value(std::string_view(item));
  return end_array();
}

JsonWriter& JsonWriter::value(const std::vector<float>& items) {
  begin_array();
  for (float item : items) value(item);
  return end_array();
}

std::expected<std::string, std::string> JsonWriter::finish() && {
  // Without a top-level value done_ is still false, so an empty document is an error too. The text
  // is moved out, so finish() can be called only on an rvalue.
  if (!error_ && (!levels_.empty() || after_key_ || !done_)) fail("unfinished document");
  if (error_) return std::unexpected(*error_);
  return std::move(out_);
}

}  // namespace quenlo
