// The project's one JSON writer: float text, layouts, escapes, and the documents it refuses.
#include "json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenlo {
namespace {

// Finite numbers get short text that still shows they are floating point, through a decimal point
// or an exponent. 100000000 stays in plain digits with ".0" added, while 1e20 switches to an
// exponent and needs no point. Negative zero keeps its sign.
TEST(JsonWriter, FloatTextTable) {
  const std::pair<float, const char*> floats[] = {
      {0.1f, "0.1"},           {0.5f, "0.5"},
      {0.25f, "0.25"},         {1.0f, "1.0"},
      {0.0f, "0.0"},           {-0.0f, "-0.0"},
      {-40.0f, "-40.0"},       {6.0f, "6.0"},
      {123.456f, "123.456"},   {100000000.0f, "100000000.0"},
      {1e20f, "1e20"},         {1.5e-7f, "1.5e-7"},
      {0.001234f, "0.001234"}, {3.4028235e38f, "3.4028235e38"},
  };
  for (auto [f, text] : floats) EXPECT_EQ(json_float_text(f), text);
  // A double goes by its own precision: 0.1 stays "0.1" and doesn't show the digits of a float
  // widened to double.
  EXPECT_EQ(json_float_text(0.1), "0.1");
  EXPECT_EQ(json_float_text(120.0), "120.0");
  EXPECT_EQ(json_float_text(-1.5), "-1.5");
  EXPECT_EQ(json_float_text(1e16), "1e16");
  EXPECT_EQ(json_float_text(std::nan("")), std::nullopt);
  EXPECT_EQ(json_float_text(std::numeric_limits<float>::infinity()), std::nullopt);
}

TEST(JsonWriter, NonFiniteNumbersMakeTheDocumentFail) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    JsonWriter w(JsonLayout::Compact);
    // The chain runs on after the bad number; the failure is remembered and only comes out at
    // finish.
    w.begin_object().member("gain", bad).end_object();
    // finish is called on an rvalue, so the writer is given up here and not used again.
    EXPECT_FALSE(std::move(w).finish().has_value());
  }
  JsonWriter w(JsonLayout::Compact);
  w.begin_array().value(std::nan("")).end_array();
  EXPECT_FALSE(std::move(w).finish().has_value());
}

TEST(JsonWriter, UnbalancedDocumentsFail) {
  {
    JsonWriter w(JsonLayout::Compact);
    // The key has no value and the object is still open.
    w.begin_object().key("a");
    EXPECT_FALSE(std::move(w).finish().has_value());
  }
  {
    JsonWriter w(JsonLayout::Compact);
    // Inside an object a value needs a key first, even when the brackets balance.
    w.begin_object().value(true).end_object();
    EXPECT_FALSE(std::move(w).finish().has_value());
  }
  {
    JsonWriter w(JsonLayout::Compact);
    // The closing call must match the kind of container that is open.
    w.begin_array().end_object();
    EXPECT_FALSE(std::move(w).finish().has_value());
  }
  {
    JsonWriter w(JsonLayout::Compact);
    // Nothing written is no document, so the result is empty instead of an empty string.
    EXPECT_FALSE(std::move(w).finish().has_value());
  }
}

// A document touching every kind of value, in a deliberately unsorted member order.
std::string sample_text(JsonLayout layout) {
  JsonWriter w(layout);
  w.begin_object();
  w.member("zeta", true).member("alpha", 0.1f).member("n", uint32_t{3});
  // An absent optional still writes its member, as null, and an empty list stays on one line in
  // both layouts.
  w.member("none", std::optional<std::string>()).member("empty", std::vector<std::string>{});
  w.key("list").value(std::vector<std::string>{"a", "b"});
  w.key("obj").begin_object().member("k", "v").end_object();
  w.key("eobj").begin_object().end_object();
  w.member("neg", int64_t{-5});
  w.end_object();
  auto text = std::move(w).finish();
  // A fatal ASSERT can't be used in a function that returns a value, so a failure is noted and an
  // empty text goes back.
  EXPECT_TRUE(text.has_value());
  return text.value_or("");
}

TEST(JsonWriter, PrettyLayoutKeepsWriterOrder) {
  EXPECT_EQ(sample_text(JsonLayout::Pretty),
            "{\n"
            "  \"zeta\": true,\n"
            "  \"alpha\": 0.1,\n"
            "  \"n\": 3,\n"
            "  \"none\": null,\n"
            "  \"empty\": [],\n"
            "  \"list\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"obj\": {\n"
            "    \"k\": \"v\"\n"
            "  },\n"
            "  \"eobj\": {},\n"
            "  \"neg\": -5\n"
            "}");
}

TEST(JsonWriter, CompactLayoutHasNoWhiteSpace) {
  EXPECT_EQ(sample_text(JsonLayout::Compact),
            R"({"zeta":true,"alpha":0.1,"n":3,"none":null,"empty":[],"list":["a","b"],)"
            R"("obj":{"k":"v"},"eobj":{},"neg":-5})");
}

TEST(JsonWriter, StringEscapes) {
  EXPECT_EQ(json_quote("plain"), "\"plain\"");
  // Quotes and backslashes are escaped, while the forward slash stays as it is.
  EXPECT_EQ(json_quote("q\"b\\s/"), R"("q\"b\\s/")");
  EXPECT_EQ(json_quote("\b\f\n\r\t"), R"("\b\f\n\r\t")");
  // Control characters without a short escape become four hex digits; 0x7f is outside that range
  // and passes unchanged.
  EXPECT_EQ(json_quote(std::string_view("\x01\x1f\x7f", 3)), "\"\\u0001\\u001f\x7f\"");
  // The explicit length is needed, since a plain C string would end at the zero byte.
  EXPECT_EQ(json_quote(std::string_view("\0", 1)), R"("\u0000")");
  EXPECT_EQ(json_quote("é — 音 🎸"), "\"é — 音 🎸\"");
  // A byte that isn't valid UTF-8 turns into U+FFFD, the bytes EF BF BD. The literals are split
  // because "\xFFe" would take the e of "end" as another hex digit.
  EXPECT_EQ(json_quote(std::string("bad\xFF") + "end"), "\"bad\xEF\xBF\xBD" + std::string("end\""));
}

}  // namespace
}  // namespace quenlo
