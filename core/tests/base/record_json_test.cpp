// The record writer on a record of the test's own: a field is named once, in its field list, and a
// number JSON cannot hold is written as that field's default instead of costing the whole file.
#include "base/record_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "temp_dir.h"

namespace quenlo {
namespace {

namespace fs = std::filesystem;

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

struct Inner {
  double level = 2.5;
  std::vector<float> points;
  bool operator==(const Inner&) const = default;
};

// A field added here and in its list below is all a new field takes.
struct Sample {
  std::string name = "sample";
  float gain = 0.75f;
  std::optional<double> tempo;
  Inner inner;
  std::vector<Inner> more;
  bool operator==(const Sample&) const = default;
};

template <class Visit, class... I>
requires(std::same_as<std::remove_const_t<I>, Inner>&&...) void fields(Visit&& visit, I&... i) {
  visit("level", i.level...);
  visit("points", i.points...);
}

template <class Visit, class... S>
requires(std::same_as<std::remove_const_t<S>, Sample>&&...) void fields(Visit&& visit, S&... s) {
  visit("name", s.name...);
  visit("gain", s.gain...);
  visit("tempo", s.tempo...);
  visit("inner", s.inner...);
  visit("more", s.more...);
}

std::string compact(const Sample& s) {
  return record_document(s, JsonLayout::Compact).value();
}

TEST(RecordWriter, ANumberThatIsNotFiniteIsWrittenAsItsFieldsDefault) {
  struct Case {
    const char* name;
    Sample sample;
    const char* text;
  };
  Sample gain_nan;
  gain_nan.gain = NaN;
  Sample gain_inf;
  gain_inf.gain = -std::numeric_limits<float>::infinity();
  Sample tempo_nan;  // an option's fallback is its type's default
  tempo_nan.tempo = std::nan("");
  Sample nested;
  nested.inner.level = INF;
  nested.inner.points = {1.0f, NaN, -2.0f};
  Sample listed;  // each element of a list falls back to a default element
  listed.more = {Inner{INF, {NaN}}, Inner{4.0, {}}};
  const Case cases[] = {
      {"gain NaN", gain_nan,
       R"({"name":"sample","gain":0.75,"tempo":null,"inner":{"level":2.5,"points":[]},"more":[]})"},
      {"gain -inf", gain_inf,
       R"({"name":"sample","gain":0.75,"tempo":null,"inner":{"level":2.5,"points":[]},"more":[]})"},
      {"tempo NaN", tempo_nan,
       R"({"name":"sample","gain":0.75,"tempo":0.0,"inner":{"level":2.5,"points":[]},"more":[]})"},
      {"nested", nested,
       R"({"name":"sample","gain":0.75,"tempo":null,"inner":{"level":2.5,"points":[1.0,0.0,-2.0]},)"
       R"("more":[]})"},
      {"listed", listed,
       R"({"name":"sample","gain":0.75,"tempo":null,"inner":{"level":2.5,"points":[]},)"
       R"("more":[{"level":2.5,"points":[0.0]},{"level":4.0,"points":[]}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(compact(c.sample), c.text) << c.name;
}

TEST(RecordWriter, FiniteValuesAreWrittenAsTheyAre) {
  Sample s;
  s.name = "kept";
  s.gain = -0.5f;
  s.tempo = 96.0;
  s.inner = Inner{1e-7, {0.25f}};
  EXPECT_EQ(compact(s),
            R"({"name":"kept","gain":-0.5,"tempo":96.0,"inner":{"level":1e-7,"points":[0.25]},)"
            R"("more":[]})");
}

TEST(RecordFile, ANaNFieldIsSavedAsItsDefaultAndTheFileReadsBack) {
  test::TempDir dir;
  const fs::path file = dir / "sample.json";
  Sample before;
  before.name = "before";
  save_record(file, record_document(before, JsonLayout::Pretty));
  ASSERT_EQ(load_record<Sample>(file), before);

  Sample changed;
  changed.name = "after";
  changed.gain = NaN;
  changed.inner.points = {NaN};
  save_record(file, record_document(changed, JsonLayout::Pretty));

  Sample expected;
  expected.name = "after";  // the rest of the change is kept, not the file dropped
  expected.inner.points = {0.0f};
  EXPECT_EQ(load_record<Sample>(file), expected);
  EXPECT_FALSE(fs::exists(dir / "quenlo.log"));
}

TEST(RecordFile, ADocumentThatCannotBeBuiltKeepsTheOldFileAndSaysSoInTheLog) {
  test::TempDir dir;
  const fs::path file = dir / "sample.json";
  test::write_file(file, "{\"name\":\"old\"}");
  save_record(file, std::unexpected(std::string("unbalanced object or array")));
  EXPECT_EQ(test::read_file(file), "{\"name\":\"old\"}");
  const std::string log = test::read_file(dir / "quenlo.log");
  EXPECT_NE(log.find("records: sample.json was not saved: unbalanced object or array"),
            std::string::npos)
      << log;
}

// Each empty element costs far more in memory than its three bytes of text: reading stops once
// the elements would take twice the file's cap, and the file reads as the record's defaults.
TEST(RecordFile, ElementsReadUpToTwiceTheCapInMemory) {
  test::TempDir dir;
  const fs::path file = dir / "sample.json";
  constexpr uint64_t CAP = 4096;
  constexpr size_t FIT = 2 * CAP / sizeof(Inner);
  for (const size_t count : {FIT, FIT + 1}) {
    std::string doc = R"({"name":"many","more":[)";
    for (size_t i = 0; i < count; ++i) doc += i == 0 ? "{}" : ",{}";
    doc += "]}";
    ASSERT_LT(doc.size(), CAP);
    test::write_file(file, doc);
    const Sample read = load_record<Sample>(file, CAP);
    if (count == FIT) {
      EXPECT_EQ(read.name, "many");
      EXPECT_EQ(read.more.size(), count);
    } else {
      EXPECT_EQ(read, Sample{}) << count;
    }
  }
}

}  // namespace
}  // namespace quenlo
