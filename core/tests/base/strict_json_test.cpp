/*
 * Runs the strict JSON reader, the typed accessors and the writer against small documents. Text
 * goes through parse_strict_json to a JsonValue; free accessors, JsonObjectView or JsonFieldReader
 * then take values out of it, each able to refuse. The parser settles syntax, depth and encoding,
 * while number width, value type and repeated keys are judged later by whoever reads the value.
 * The writer tests close the loop by parsing what was written and comparing values, not text.
 */
#include "base/strict_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenlo {
namespace {

// A refused text is recorded as a non-fatal failure that shows the text and the error, and the
// caller gets a JSON null, so the test goes on and its later checks can fail too.
JsonValue parse_ok(std::string_view text) {
  auto v = parse_strict_json(text);
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
  return v ? std::move(*v) : JsonValue{nullptr};
}

// ---- reading: whole documents ---------------------------------------------------------------

struct DocCase {
  const char* name;
  std::string text;
  bool readable;
};

TEST(StrictJsonParse, DocumentTable) {
  const DocCase cases[] = {
      {"plain object", R"({"a": 1})", true},
      {"trailing white space", "{\"a\": 1} \n\t\r ", true},
      {"leading white space", " \n{}", true},
      {"byte-order mark", "\xEF\xBB\xBF{}", false},
      {"trailing text", R"({"a": 1} x)", false},
      {"second value", R"({} {})", false},
      {"trailing comma", R"({"a": 1,})", false},
      {"empty file", "", false},
      {"only white space", "  \n", false},
      {"comment", "{} // note", false},
      {"invalid UTF-8 in a string", "{\"a\": \"\xC3\x28\"}", false},
      {"lone surrogate escape", R"({"a": "\ud800"})", false},
      {"NaN literal", R"({"a": NaN})", false},
      {"number overflowing a double", R"({"a": 1e400})", false},
      {"truncated", R"({"a": [1, 2)", false},
  };
  for (const auto& c : cases) {
    // Only the verdict is compared; the wording of an error is not pinned by this table.
    auto v = parse_strict_json(c.text);
    EXPECT_EQ(v.has_value(), c.readable) << c.name;
  }
}

TEST(StrictJsonParse, NestingBeyondTheLimitIsRefused) {
  // Exactly JSON_MAX_DEPTH open arrays must still be read, so the limit is inclusive.
  std::string ok(JSON_MAX_DEPTH, '[');
  ok += std::string(JSON_MAX_DEPTH, ']');
  EXPECT_TRUE(parse_strict_json(ok).has_value());
  // The brackets balance, so this text is well-formed and nesting is the only ground for refusing
  // it.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_FALSE(parse_strict_json(deep).has_value());
}

// The parser keeps both "b" members and the order of the text. An object stored as a sorted or
// unique-key map would give two entries, or "a" first, and fail here.
TEST(StrictJsonParse, KeepsMembersInOrderWithDuplicates) {
  JsonValue v = parse_ok(R"({"b": 1, "a": {"x": [true, null]}, "b": "two"})");
  // object(), string() and array() give pointers, checked with ASSERT where the next step
  // dereferences them, since an EXPECT would carry on into a null pointer.
  const JsonObject* obj = v.object();
  ASSERT_NE(obj, nullptr);
  ASSERT_EQ(obj->size(), 3u);
  EXPECT_EQ((*obj)[0].first, "b");
  EXPECT_EQ((*obj)[1].first, "a");
  EXPECT_EQ((*obj)[2].first, "b");
  EXPECT_EQ(*(*obj)[2].second.string(), "two");
  const JsonObject* inner = (*obj)[1].second.object();
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->size(), 1u);
  const JsonArray* arr = (*inner)[0].second.array();
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->size(), 2u);
  EXPECT_EQ(json_bool((*arr)[0]), true);
  EXPECT_TRUE((*arr)[1].is_null());
}

// ---- reading: typed values ------------------------------------------------------------------

enum class Kind { U32, I64, F32, F64, Bool, String };

struct ValueCase {
  const char* text;
  Kind kind;
  bool accepted;
};

// Tells only whether the accessor for the kind gives a value, not which one; ReadsValuesExactly
// checks the values. The switch has no default, so compilers that warn about unhandled enumerators
// can point at a new Kind. The last return is reached only by a value outside the enumeration.
bool accepts(const JsonValue& v, Kind kind) {
  switch (kind) {
    case Kind::U32:
      return json_u32(v).has_value();
    case Kind::I64:
      return json_i64(v).has_value();
    case Kind::F32:
      return json_f32(v).has_value();
    case Kind::F64:
      return json_f64(v).has_value();
    case Kind::Bool:
      return json_bool(v).has_value();
    case Kind::String:
      return json_string(v).has_value();
  }
  return false;
}

TEST(StrictJsonValues, WidthAndTypeTable) {
  // Integers are judged by spelling as well as by value: 2.0 and 1e2 are whole numbers but are
  // refused because of the fraction or exponent. Limits are tried on both sides, as with
  // 4294967295, which fits 32 bits, and 4294967296, which does not. 3.5e38 would fit a double but
  // lies above the largest float, so F32 refuses it. Strings are not turned into numbers, nor
  // numbers into booleans.
  const ValueCase cases[] = {
      {"0", Kind::U32, true},
      {"4294967295", Kind::U32, true},
      {"4294967296", Kind::U32, false},
      {"-1", Kind::U32, false},
      {"-0", Kind::U32, true},
      {"2.0", Kind::U32, false},
      {"1e2", Kind::U32, false},
      {"null", Kind::U32, false},
      {"\"3\"", Kind::U32, false},
      {"true", Kind::U32, false},
      {"-9223372036854775808", Kind::I64, true},
      {"9223372036854775807", Kind::I64, true},
      {"9223372036854775808", Kind::I64, false},
      {"-9223372036854775809", Kind::I64, false},
      {"2.0", Kind::I64, false},
      {"0.1", Kind::F32, true},
      {"3", Kind::F32, true},
      {"-3", Kind::F32, true},
      {"3.4028235e38", Kind::F32, true},
      {"-3.4028235e38", Kind::F32, true},
      {"3.5e38", Kind::F32, false},
      {"1e39", Kind::F32, false},
      {"1e300", Kind::F64, true},
      {"null", Kind::F32, false},
      {"\"0.5\"", Kind::F32, false},
      {"false", Kind::Bool, true},
      {"0", Kind::Bool, false},
      {"\"\"", Kind::String, true},
      {"null", Kind::String, false},
      {"1", Kind::String, false},
  };
  for (const auto& c : cases) {
    // Each text is valid JSON by itself, so a refusal in this table comes from the accessor and
    // not from the parser.
    JsonValue v = parse_ok(c.text);
    EXPECT_EQ(accepts(v, c.kind), c.accepted) << c.text << " as kind " << static_cast<int>(c.kind);
  }
}

TEST(StrictJsonValues, ReadsValuesExactly) {
  EXPECT_EQ(json_u32(parse_ok("4294967295")), 4294967295u);
  EXPECT_EQ(json_i64(parse_ok("-42")), -42);
  // Compared with ==, not with a tolerance: the result must be the float nearest to 0.1, the same
  // one the compiler picks for 0.1f.
  EXPECT_EQ(json_f32(parse_ok("0.1")), 0.1f);
  EXPECT_EQ(json_f32(parse_ok("3.4028235e38")), std::numeric_limits<float>::max());
  EXPECT_EQ(json_f64(parse_ok("0.1")), 0.1);
  EXPECT_EQ(json_string(parse_ok(R"("a\"\u00e9\n")")), "a\"\xC3\xA9\n");
  // Two layers: the outer one says that the read succeeded, the inner one that the value was null.
  // A wrong type would have to show in the outer layer.
  auto none = json_optional_string(parse_ok("null"));
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
}

TEST(StrictJsonValues, ArrayOfRefusesAnyBadElement) {
  // The element reader is passed in, so its rules hold for each element: 1 and -3 pass as floats
  // without a decimal point, and a single null makes the whole array fail instead of being
  // dropped.
  auto good = json_array_of(parse_ok("[1, 2.5, -3]"), json_f32);
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(*good, (std::vector<float>{1.0f, 2.5f, -3.0f}));
  EXPECT_FALSE(json_array_of(parse_ok("[1, null]"), json_f32).has_value());
  EXPECT_FALSE(json_array_of(parse_ok("{}"), json_f32).has_value());
}

// ---- reading: objects -----------------------------------------------------------------------

TEST(StrictJsonObject, KnownKeyGivenTwiceIsRefusedUnknownRepeatsAreSkipped) {
  // "x" repeats but is asked for by nobody, so it harms nothing. "model" repeats and is asked for,
  // and get_string fails instead of choosing "a" or "b".
  JsonValue v = parse_ok(R"({"stems": 3, "x": 1, "x": [2], "model": "a", "model": "b"})");
  auto view = JsonObjectView::of(v);
  ASSERT_TRUE(view.has_value());
  EXPECT_EQ(view->get_u32("stems").value(), std::optional<uint32_t>(3));
  EXPECT_FALSE(view->get_string("model").has_value());
  // Only the keys passed in are looked at: with "stems" alone the answer is empty although "model"
  // still repeats.
  EXPECT_EQ(view->repeated_key({"stems", "model"}), "model");
  EXPECT_EQ(view->repeated_key({"stems"}), std::nullopt);
  // An absent key is a success holding an empty optional, which lets callers tell it from a value
  // of the wrong type.
  auto missing = view->get_bool("absent");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
}

TEST(StrictJsonObject, FieldReaderKeepsDefaultsAndStopsAtFirstFailure) {
  struct Rec {
    bool flag = true;
    uint32_t count = 1;
    float gain = 0.5f;
    std::optional<std::string> name;
    std::vector<std::string> tags;
  };
  {
    Rec r;
    // "flag" and "gain" are absent and keep their defaults, "count" goes from 1 to 7, the null
    // "name" leaves its optional empty, and the unknown "other" is passed over.
    JsonValue v = parse_ok(R"({"count": 7, "name": null, "tags": ["a", "b"], "other": {}})");
    JsonFieldReader reader(v);
    reader.field("flag", r.flag).field("count", r.count).field("gain", r.gain);
    reader.field("name", r.name).field("tags", r.tags);
    EXPECT_TRUE(reader.result().has_value());
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.count, 7u);
    EXPECT_EQ(r.gain, 0.5f);
    EXPECT_FALSE(r.name.has_value());
    EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "b"}));
  }
  {
    Rec r;
    // -1 does not fit count, so the reader fails there. The gain of 2 is readable by itself, yet
    // the field keeps 0.5 because the failure came first.
    JsonValue v = parse_ok(R"({"count": -1, "gain": 2})");
    JsonFieldReader reader(v);
    reader.field("count", r.count).field("gain", r.gain);
    EXPECT_FALSE(reader.ok());
    EXPECT_EQ(r.gain, 0.5f) << "reads after the first failure change nothing";
  }
  {
    // A value that is no object makes the reader fail at construction, before any field is asked
    // for.
    JsonValue v = parse_ok("[1]");
    JsonFieldReader reader(v);
    EXPECT_FALSE(reader.ok());
  }
}

// ---- writing --------------------------------------------------------------------------------

TEST(StrictJsonWriter, FloatsReadBackAsTheSameValue) {
  // Chosen for the edges of the type: 1e-45f is the smallest subnormal, 1.17549435e-38f the
  // smallest normal and 3.4028235e38f the largest finite float. Too few digits in the text would
  // read back as a neighbouring value.
  const float floats[] = {0.1f,        1.0f / 3.0f,   1e-45f,   1.17549435e-38f,
                          16777217.0f, 3.4028235e38f, -7.0e-6f, 2.5e12f};
  for (float f : floats) {
    JsonValue v = parse_ok(*json_float_text(f));
    EXPECT_EQ(json_f32(v), f) << *json_float_text(f);
  }
  const double doubles[] = {0.1, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456789.125};
  for (double d : doubles) {
    JsonValue v = parse_ok(*json_float_text(d));
    EXPECT_EQ(json_f64(v), d) << *json_float_text(d);
  }
}

TEST(StrictJsonWriter, WrittenDocumentReadsBack) {
  for (JsonLayout layout : {JsonLayout::Pretty, JsonLayout::Compact}) {
    JsonWriter w(layout);
    // This object stays open over the next statements; the end_object after "none" closes it,
    // while the one after "k" closes only the nested object.
    w.begin_object().member("zeta", true).member("alpha", 0.1f).member("neg", int64_t{-5});
    w.key("list").value(std::vector<std::string>{"a", "b"});
    w.key("obj").begin_object().member("k", "v").end_object();
    w.member("none", std::optional<std::string>()).end_object();
    // finish() is called on an rvalue, so the writer is not used after this.
    JsonValue v = parse_ok(std::move(w).finish().value());
    auto view = JsonObjectView::of(v);
    ASSERT_TRUE(view.has_value());
    EXPECT_EQ(view->get_f32("alpha").value(), std::optional<float>(0.1f));
    EXPECT_EQ(view->get_i64("neg").value(), std::optional<int64_t>(-5));
    EXPECT_EQ(view->get_bool("zeta").value(), std::optional<bool>(true));
    // zeta, alpha, neg, list, obj and none make six: an empty optional is still written as a
    // member, not left out.
    EXPECT_EQ(view->members().size(), 6u);
  }
}

}  // namespace
}  // namespace quenlo
