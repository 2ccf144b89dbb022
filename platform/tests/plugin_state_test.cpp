/*
 * Checks how a plugin's state becomes JSON text and how that text travels through a VST3 stream.
 * The state tests write a PluginState, compare the exact text and read it back, then feed the
 * reader malformed input. The stream tests wrap a text in a frame of four magic bytes, a
 * little-endian 32-bit length and the payload, and read it from the stream's current position. One
 * stream double lies about its byte counts, to show that both directions distrust what a host
 * reports.
 */
#include "framework/plugin_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "framework/state_stream.h"
#include "framework/strict_json.h"
#include "vst3host/memory_stream.h"

namespace quenlo::fw {
namespace {

PluginState sample_state() {
  PluginState s;
  s.version = "1.0.0";
  // One value of each tagged kind: f32, bool, i32 and string. take_volume comes first here but
  // sorts last, so the expected text shows the ordering at work.
  s.params = {{"take_volume", 0.5011872f},
              {"bypass", false},
              {"count", int32_t{-3}},
              {"label", StateString{"a\"b"}}};
  // The field's value is itself JSON, yet it is carried as plain text, so its quotes come out
  // escaped rather than as a nested object.
  s.fields = {{"editor-state", "{\"size\":[560,680]}"}};
  return s;
}

TEST(PluginState, WritesCompactJsonWithKeysInByteOrder) {
  // The exact text is compared, so a change in spacing, key order or type tags fails here. The
  // outer keys stay in the order version, params, fields; the sorting shows inside params.
  EXPECT_EQ(write_plugin_state(sample_state()),
            "{\"version\":\"1.0.0\",\"params\":{\"bypass\":{\"bool\":false},\"count\":{\"i32\":-3},"
            "\"label\":{\"string\":\"a\\\"b\"},\"take_volume\":{\"f32\":0.5011872}},"
            "\"fields\":{\"editor-state\":\"{\\\"size\\\":[560,680]}\"}}");
}

TEST(PluginState, ReadsBackWhatItWrote) {
  auto read = read_plugin_state(write_plugin_state(sample_state()));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, sample_state());
}

TEST(PluginState, IsLenientOnKeys) {
  // An unknown key is skipped, and a missing version or fields falls back to an empty value
  // instead of failing the read.
  auto read = read_plugin_state("{\"extra\":[1,2],\"params\":{\"x\":{\"bool\":true}}}");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->version, "");
  EXPECT_TRUE(read->fields.empty());
  EXPECT_EQ(read->params.at("x"), StateValue(true));
}

TEST(PluginState, IsStrictOnValues) {
  // Some entries sit just past a limit: 2147483648 is one more than the largest int32, 1e39
  // exceeds the largest float (about 3.4e38), and 1e400 exceeds even a double. Others break the
  // shape: two type tags on one value, an unknown tag, a repeated key, a byte order mark, or text
  // after the document.
  const char* bad[] = {
      "",
      "[]",
      "{\"version\":1}",
      "{\"params\":{\"x\":{\"bool\":1}}}",
      "{\"params\":{\"x\":{\"f32\":\"1\"}}}",
      "{\"params\":{\"x\":{\"f32\":1e39}}}",
      "{\"params\":{\"x\":{\"i32\":2147483648}}}",
      "{\"params\":{\"x\":{\"i32\":1.5}}}",
      "{\"params\":{\"x\":{\"u8\":1}}}",
      "{\"params\":{\"x\":{\"bool\":true,\"f32\":1}}}",
      "{\"fields\":{\"k\":{}}}",
      "{\"version\":\"1\",\"version\":\"2\"}",
      "{\"params\":{\"x\":{\"bool\":true},\"x\":{\"bool\":false}}}",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{\"params\":{\"x\":{\"f32\":1e400}}}",
  };
  for (const char* text : bad) EXPECT_FALSE(read_plugin_state(text).has_value()) << text;
  // Whitespace around the document is accepted, and so is an object with no keys.
  EXPECT_TRUE(read_plugin_state(" {} ").has_value());
  // The lowest int32 is still in range, and an f32 may be written without a point.
  EXPECT_TRUE(read_plugin_state("{\"params\":{\"x\":{\"i32\":-2147483648},\"y\":{\"f32\":2}}}")
                  .has_value());
}

// A restored state is outside input: its nesting is bounded, so a hostile project cannot make
// the host's thread build (and later walk) a tree millions of levels deep.
TEST(StrictJson, NestingBeyondTheLimitIsRefused) {
  // A depth of 3 gives "[[[]]]", so the text is well formed and only its depth can cause a
  // refusal.
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_strict_json(nested(kMaxJsonDepth)).has_value());
  EXPECT_FALSE(parse_strict_json(nested(kMaxJsonDepth + 1)).has_value());
  // About eight million brackets that never close are invalid in any case; what counts is that the
  // call returns instead of exhausting the stack.
  EXPECT_FALSE(parse_strict_json(std::string(8u << 20, '[')).has_value());
  // The outer object takes one level itself, so arrays that would pass alone now exceed the limit
  // by one. The limit holds even under a key the state reader ignores.
  std::string deep_field = "{\"params\":{},\"extra\":" + nested(kMaxJsonDepth) + "}";
  EXPECT_FALSE(read_plugin_state(deep_field).has_value());
}

// The state goes through the project's one JSON writer: shortest floats with a point, a number
// JSON cannot hold written as 0.0, texts escaped and invalid UTF-8 repaired.
TEST(PluginState, FloatsAreShortestWithAPointAndNonFiniteOnesAreZero) {
  struct Case {
    float value;
    const char* text;
  };
  // 0.1f must come out as the shortest digits that give the same float, not as 0.100000001. NaN
  // and infinity have no JSON form.
  const Case cases[] = {{1.0f, "1.0"},
                        {0.1f, "0.1"},
                        {-6.5f, "-6.5"},
                        {32.0f, "32.0"},
                        {std::numeric_limits<float>::quiet_NaN(), "0.0"},
                        {std::numeric_limits<float>::infinity(), "0.0"}};
  for (const Case& c : cases) {
    PluginState s;
    s.params = {{"x", c.value}};
    EXPECT_EQ(write_plugin_state(s), std::string("{\"version\":\"\",\"params\":{\"x\":{\"f32\":") +
                                         c.text + "}},\"fields\":{}}")
        << c.text;
  }
}

TEST(PluginState, TextsAreEscapedAndInvalidUtf8IsRepaired) {
  PluginState s;
  // Covers a quote, a backslash, a newline, a control byte, DEL, a valid two-byte character and
  // 0xFF, which can never occur in UTF-8. DEL and the valid character pass through unescaped.
  s.fields = {{"k", "q\"\\\n\x01\x7F\xC3\xA9 \xFF"}};
  EXPECT_EQ(write_plugin_state(s),
            "{\"version\":\"\",\"params\":{},\"fields\":{\"k\":\"q\\\"\\\\\\n\\u0001\x7F\xC3\xA9 "
            "\xEF\xBF\xBD\"}}");
  // Escapes are undone on reading, but the repair is not: 0xFF stays U+FFFD, so such a text does
  // not come back byte for byte.
  auto read = read_plugin_state(write_plugin_state(s));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->fields.at("k"), "q\"\\\n\x01\x7F\xC3\xA9 \xEF\xBF\xBD");
}

TEST(StateStream, FramesTheDocumentAndReadsOnlyItsOwnBytes) {
  auto stream = vst3host::make<vst3host::MemoryStream>(std::string("other chunk"));
  int64_t end = 0;
  // The frame has to follow the 11 bytes already there, and end keeps its start for the later
  // seek.
  stream->seek(0, vst3::IBStream::kIBSeekEnd, &end);
  ASSERT_TRUE(write_state_bytes(*stream, "{\"a\":1}"));
  stream->write(const_cast<char*>("tail"), 4, nullptr);
  // The length field holds 7, the size of the payload. The explicit 8 is needed because the
  // literal contains zero bytes, which would otherwise end the string early.
  EXPECT_EQ(stream->bytes().substr(11, 8), std::string("LQST\x07\x00\x00\x00", 8));
  stream->seek(end, vst3::IBStream::kIBSeekSet, nullptr);
  stream->set_read_chunk(3);  // the reader must accept short reads
  EXPECT_EQ(read_state_bytes(*stream), "{\"a\":1}");
  // 26 is the end of the frame: the reader has not touched the "tail" bytes behind it.
  EXPECT_EQ(stream->position(), 11u + 8u + 7u);
}

// A host stream that claims one byte more than each call was asked for.
class OverCountingStream final : public vst3host::RefCounted<vst3::IBStream> {
 public:
  explicit OverCountingStream(std::string bytes) : bytes_(std::move(bytes)) {}
  // Only the reported count is false: the copy stays within n and within the bytes left. Asked for
  // 8 of 15 bytes, it copies 8 and reports 9.
  vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* got) override {
    ++calls;
    const size_t k = std::min(bytes_.size() - pos_, static_cast<size_t>(n));
    if (k == 0) return vst3::kResultFalse;
    std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    if (got != nullptr) *got = static_cast<vst3::int32>(k) + 1;
    return vst3::kResultOk;
  }
  vst3::tresult write(void*, vst3::int32 n, vst3::int32* written) override {
    ++calls;
    if (written != nullptr) *written = n + 1;
    // Bounded, so a writer that trusted the count would still stop.
    return calls > 4 ? vst3::kResultFalse : vst3::kResultOk;
  }
  vst3::tresult seek(vst3::int64, vst3::int32, vst3::int64*) override { return vst3::kResultFalse; }
  vst3::tresult tell(vst3::int64* pos) override {
    if (pos != nullptr) *pos = static_cast<vst3::int64>(pos_);
    return vst3::kResultOk;
  }
  // Counts reads and writes only, so a value of 1 shows that the caller gave up after its first
  // transfer.
  int calls = 0;

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

// Such a count is the host's error: the frame is refused at once, and nothing is read or written
// past the buffers it names.
TEST(StateStream, ACountBeyondWhatWasAskedForEndsTheFrame) {
  // The bytes come from the real writer, so the frame is valid and the false count is the only
  // reason to refuse it.
  auto framed = vst3host::make<vst3host::MemoryStream>();
  ASSERT_TRUE(write_state_bytes(*framed, "{\"a\":1}"));
  auto reading = vst3host::make<OverCountingStream>(framed->bytes());
  EXPECT_EQ(read_state_bytes(*reading), std::nullopt);
  EXPECT_EQ(reading->calls, 1);
  auto writing = vst3host::make<OverCountingStream>("");
  EXPECT_FALSE(write_state_bytes(*writing, "{\"a\":1}"));
  EXPECT_EQ(writing->calls, 1);
}

TEST(StateStream, RefusesForeignOrCutFrames) {
  // The length of 1 matches the single payload byte, which leaves the magic as the only fault.
  auto wrong_magic =
      vst3host::make<vst3host::MemoryStream>(std::string("XXXX\x01\x00\x00\x00{", 9));
  EXPECT_EQ(read_state_bytes(*wrong_magic), std::nullopt);
  // The header promises 16 bytes but only two follow.
  auto cut = vst3host::make<vst3host::MemoryStream>(std::string("LQST\x10\x00\x00\x00{}", 10));
  EXPECT_EQ(read_state_bytes(*cut), std::nullopt);
  // The length field is 4294967295, far more than the two bytes present; it must end in a refusal
  // too.
  auto huge = vst3host::make<vst3host::MemoryStream>(std::string("LQST\xFF\xFF\xFF\xFF{}", 10));
  EXPECT_EQ(read_state_bytes(*huge), std::nullopt);
  auto empty = vst3host::make<vst3host::MemoryStream>();
  EXPECT_EQ(read_state_bytes(*empty), std::nullopt);
}

}  // namespace
}  // namespace quenlo::fw
