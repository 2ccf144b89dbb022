#include "lib/channel_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quenlo {
namespace {

ChannelParams fresh_params() {
  return ChannelParams(std::make_shared<EditorWindowState>());
}

TEST(ChannelParams, FourParametersInOrderWithHashIds) {
  auto params = fresh_params();
  auto map = param_map(params);
  ASSERT_EQ(map.size(), 4u);
  const char* ids[] = {"bypass", "take_on", "take_volume", "input_on"};
  const uint32_t hashes[] = {773352680u, 602676375u, 1828772306u, 470716020u};
  const char* names[] = {"Bypass", "Take On", "Take Volume", "Input Through"};
  const double defaults[] = {0.0, 1.0, 0.8821553, 1.0};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(map[i].id, ids[i]);
    EXPECT_EQ(map[i].group, "");
    EXPECT_EQ(map[i].param->hash(), hashes[i]) << ids[i];
    EXPECT_EQ(map[i].param->def().name, names[i]);
    EXPECT_NEAR(map[i].param->default_normalized(), defaults[i], 1e-6) << ids[i];
    EXPECT_EQ(map[i].param->step_count(), i == 2 ? 0 : 1);
    EXPECT_EQ(map[i].param->def().is_bypass, i == 0);
  }
  EXPECT_EQ(params.take_volume.def().unit, " dB");
  EXPECT_EQ(params.bypass.text_for_plain(0.0f), "Off");
  EXPECT_EQ(params.input_on.text_for_plain(1.0f), "On");
}

TEST(TakeVolume, GainShowsAsDbWithOneDecimal) {
  struct Row {
    float gain;
    const char* text;
  };
  const Row rows[] = {{1.0f, "0.0"},       {0.5f, "-6.0"},    {1.9952623f, "6.0"},
                      {0.001f, "-60.0"},   {0.99999f, "0.0"}, {0.0446684f, "-27.0"},
                      {0.000001f, "-inf"}, {0.2f, "-14.0"}};
  for (const Row& row : rows) EXPECT_EQ(take_volume_text(row.gain), row.text) << row.gain;
  auto params = fresh_params();
  EXPECT_EQ(params.take_volume.text_for_plain(params.take_volume.plain_from_normalized(0.5)),
            "-27.0");
  EXPECT_NEAR(params.take_volume.plain_from_normalized(0.5), 0.0446684f, 1e-6f);
}

TEST(TakeVolume, TypedTextReadsAsDb) {
  const float minus_six = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  struct Row {
    const char* text;
    std::optional<float> gain;
  };
  const Row rows[] = {
      {"-6 dB", minus_six},
      {"-6dB", minus_six},
      {"-6 DBFS", minus_six},
      {"-6", minus_six},
      {"+6", static_cast<float>(std::pow(10.0, 0.3))},
      {"0", 1.0f},
      {"-inf", 0.0f},
      {"-INF", 0.0f},
      {"-Inf dB", 0.0f},
      {"-100", 0.0f},
      {"-250 dB", 0.0f},
      {"abc", std::nullopt},
      {"", std::nullopt},
      {"dB", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"-infinity", std::nullopt},
      {"+-3", std::nullopt},
      {" -6", minus_six},
      {"  -6  ", minus_six},
      {"\t-6 dB\t", minus_six},
      {"  ", std::nullopt},
      {"1e999", std::nullopt},
  };
  for (const Row& row : rows) {
    auto got = take_volume_from_text(row.text);
    ASSERT_EQ(got.has_value(), row.gain.has_value()) << row.text;
    if (got) {
      EXPECT_NEAR(*got, *row.gain, 1e-6f) << row.text;
    }
  }
  // The parameter keeps a typed gain inside its range.
  auto params = fresh_params();
  EXPECT_EQ(params.take_volume.plain_from_text("-inf"), 0.001f);
  EXPECT_EQ(params.take_volume.plain_from_text("+20 dB"), 1.9952623f);
  EXPECT_NEAR(*params.take_volume.plain_from_text("-6 dB"), 0.5011872f, 1e-6f);
  EXPECT_EQ(params.take_volume.plain_from_text("nan"), std::nullopt);
}

TEST(ChannelParams, NewInstanceSerializesItsDefaults) {
  auto params = fresh_params();
  auto fields = serialize_fields(params);
  EXPECT_EQ(fields.at("editor-state"), "{\"size\":[560,680]}");
  EXPECT_EQ(fields.at("channel-take"),
            "{\"clip\":\"\",\"wav\":\"\",\"name\":\"\",\"start_beats\":0.0,\"end_beats\":0.0}");
  params.set_channel_take({"c1", "/a \"b\".wav", "Bass \u2014 Take 1", 4.0, 36.5});
  EXPECT_EQ(serialize_fields(params).at("channel-take"),
            "{\"clip\":\"c1\",\"wav\":\"/a \\\"b\\\".wav\",\"name\":\"Bass \u2014 Take 1\","
            "\"start_beats\":4.0,\"end_beats\":36.5}");
}

TEST(ChannelParams, ChannelTakeBeatsAreShortestAndABeatThatIsNoNumberIsZero) {
  auto params = fresh_params();
  params.set_channel_take({"c", "", "", 1e300, std::numeric_limits<double>::quiet_NaN()});
  EXPECT_EQ(serialize_fields(params).at("channel-take"),
            "{\"clip\":\"c\",\"wav\":\"\",\"name\":\"\",\"start_beats\":1e300,\"end_beats\":0.0}");
  params.set_channel_take({"c", "", "", 0.1, -std::numeric_limits<double>::infinity()});
  EXPECT_EQ(serialize_fields(params).at("channel-take"),
            "{\"clip\":\"c\",\"wav\":\"\",\"name\":\"\",\"start_beats\":0.1,\"end_beats\":0.0}");
}

TEST(ChannelParams, ChannelTakeIsReadLenientlyByKeyStrictlyByValue) {
  const ChannelTake full{"c", "w", "n", 1.0, 2.5};
  struct Row {
    const char* text;
    std::optional<ChannelTake> take;
  };
  const Row rows[] = {
      {R"({"clip":"c","wav":"w","name":"n","start_beats":1,"end_beats":2.5})", full},
      {R"({"end_beats":2.5,"name":"n","extra":[1],"start_beats":1.0,"wav":"w","clip":"c"})", full},
      {R"(["c","w","n",1,2.5])", full},
      {R"({"clip":"c","wav":"w","name":"n","start_beats":1})", std::nullopt},
      {R"({"clip":"c","clip":"d","wav":"w","name":"n","start_beats":1,"end_beats":2})",
       std::nullopt},
      {R"({"clip":1,"wav":"w","name":"n","start_beats":1,"end_beats":2})", std::nullopt},
      {R"({"clip":"c","wav":"w","name":"n","start_beats":"1","end_beats":2})", std::nullopt},
      {R"({"clip":"c","wav":null,"name":"n","start_beats":1,"end_beats":2})", std::nullopt},
      {R"(["c","w","n",1])", std::nullopt},
      {R"(["c","w","n",1,2,3])", std::nullopt},
      {R"({"clip":"c","wav":"w","name":"n","start_beats":1e999,"end_beats":2})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_channel_take(row.text), row.take) << row.text;
}

TEST(ChannelParams, EditorStateIsReadAndClampedToTheEditorsRange) {
  struct Row {
    const char* text;
    std::optional<WindowSize> size;
  };
  const Row rows[] = {
      {R"({"size":[700,800]})", WindowSize{700, 800}},
      {R"([[700,800]])", WindowSize{700, 800}},
      {R"({"size":[700,800],"other":1})", WindowSize{700, 800}},
      {R"({"size":[100,5000]})", WindowSize{420, 1400}},
      {R"({"size":[4294967295,0]})", WindowSize{1600, 520}},
      {R"({"size":[4294967296,800]})", std::nullopt},
      {R"({"size":[-1,800]})", std::nullopt},
      {R"({"size":[700.0,800]})", std::nullopt},
      {R"({"size":[700]})", std::nullopt},
      {R"({"size":[700,800,900]})", std::nullopt},
      {R"({"width":700})", std::nullopt},
      {R"({"size":[700,800],"size":[1,1]})", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(parse_editor_state(row.text), row.size) << row.text;
}

TEST(ChannelParams, RestoringFieldsReplacesOnlyWhatParses) {
  auto params = fresh_params();
  const ChannelTake kept{"keep", "", "Kept", 0.0, 8.0};
  params.set_channel_take(kept);
  deserialize_fields(params,
                     {{"channel-take", R"({"clip":"x","wav":"","name":"","start_beats":0})"},
                      {"editor-state", R"({"size":[900,700]})"},
                      {"unknown", "whatever"}});
  EXPECT_EQ(params.channel_take(), kept);
  EXPECT_EQ(params.editor_state->size(), (WindowSize{900, 700}));
  deserialize_fields(
      params, {{"channel-take",
                R"({"clip":"x","wav":"w","name":"N","start_beats":0,"end_beats":4,"more":true})"},
               {"editor-state", R"({"size":"big"})"}});
  EXPECT_EQ(params.channel_take(), (ChannelTake{"x", "w", "N", 0.0, 4.0}));
  EXPECT_EQ(params.editor_state->size(), (WindowSize{900, 700}));
  deserialize_fields(params, {});
  EXPECT_EQ(params.channel_take().clip, "x");
}

TEST(EditorWindowState, StartsAtDefaultSizeClosedWithNoRequest) {
  EditorWindowState state;
  EXPECT_EQ(state.size(), (WindowSize{560, 680}));
  EXPECT_FALSE(state.open.load());
  EXPECT_EQ(state.requested_size(), std::nullopt);
  state.set_requested_size(WindowSize{900, 700});
  EXPECT_EQ(state.requested_size(), (WindowSize{900, 700}));
}

}  // namespace
}  // namespace quenlo
