/*
 * Checks how parameters turn names into ids, map between normalized and plain values, and read and
 * write text, and how a smoother moves towards a target. Param tests build a definition, hand it
 * to a Param and compare conversions in both directions. Smoother tests need a reset to a start
 * value before set_target, which fixes the number of steps that next or fill then use up.
 */
#include "framework/param.h"

#include <gtest/gtest.h>

#include <cmath>

#include "framework/smoother.h"

namespace quenlo::fw {
namespace {

// The hash multiplies by 31 and adds the next character: "ab" gives 97 * 31 + 98 = 3105. Hosts
// know parameters by these ids, so the fixed rows guard against a change.
TEST(ParamIdHash, IsThirtyOneBitNameHash) {
  struct Row {
    const char* id;
    uint32_t hash;
  };
  const Row rows[] = {
      {"bypass", 773352680u},
      {"take_on", 602676375u},
      {"take_volume", 1828772306u},
      {"input_on", 470716020u},
      {"", 0u},
      {"a", 97u},
      {"ab", 97u * 31u + 98u},
  };
  for (const Row& row : rows) EXPECT_EQ(param_id_hash(row.id), row.hash) << row.id;
  // Wrap-around and the cleared top bit.
  EXPECT_LT(param_id_hash("a rather long parameter id that wraps many times"), 0x80000000u);
}

ParamDef gain_def() {
  ParamDef s;
  s.id = "gain";
  s.name = "Gain";
  s.min = 0.001f;
  s.max = 1.9952623f;
  s.skew = 0.1813854f;
  s.default_value = 1.0f;
  return s;
}

TEST(Param, SkewedRangeMapsBothWays) {
  Param p(gain_def());
  EXPECT_NEAR(p.default_normalized(), 0.8821553, 1e-6);
  // The plain value is min + (max - min) * n^(1 / skew). For 0.5 the power is about 0.0219, times
  // 1.9943 gives 0.0437, plus 0.001 gives 0.0447.
  EXPECT_NEAR(p.plain_from_normalized(0.5), 0.0446684f, 1e-6f);
  EXPECT_FLOAT_EQ(p.plain_from_normalized(0.0), 0.001f);
  EXPECT_FLOAT_EQ(p.plain_from_normalized(1.0), 1.9952623f);
  EXPECT_NEAR(p.plain_from_normalized(p.normalized_from_plain(0.25f)), 0.25f, 1e-6f);
  // Out-of-range and non-finite inputs stay inside the range.
  EXPECT_FLOAT_EQ(p.plain_from_normalized(7.0), 1.9952623f);
  // Not a number falls to the minimum here, whereas set_plain below refuses it.
  EXPECT_FLOAT_EQ(p.plain_from_normalized(std::nan("")), 0.001f);
  EXPECT_DOUBLE_EQ(p.normalized_from_plain(100.0f), 1.0);
}

TEST(Param, SetPlainClampsAndRefusesNonFinite) {
  Param p(gain_def());
  EXPECT_TRUE(p.set_plain(5.0f));
  EXPECT_FLOAT_EQ(p.plain(), 1.9952623f);
  // Infinity is refused and not clamped, so the value set before stays.
  EXPECT_FALSE(p.set_plain(INFINITY));
  EXPECT_FALSE(p.set_plain(std::nanf("")));
  EXPECT_FLOAT_EQ(p.plain(), 1.9952623f);
  p.set_normalized(0.0);
  EXPECT_FLOAT_EQ(p.plain(), 0.001f);
}

TEST(Param, BooleansSnapAndReadOnOff) {
  ParamDef s;
  s.id = "flag";
  s.name = "Flag";
  s.kind = ParamKind::Bool;
  s.default_value = 1.0f;
  Param p(s);
  EXPECT_EQ(p.step_count(), 1);
  EXPECT_TRUE(p.on());
  EXPECT_DOUBLE_EQ(p.default_normalized(), 1.0);
  // The switch point is 0.5 itself: 0.49 snaps to off and 0.5 to on.
  p.set_normalized(0.49);
  EXPECT_FALSE(p.on());
  p.set_normalized(0.5);
  EXPECT_TRUE(p.on());
  EXPECT_EQ(p.text_for_plain(1.0f), "On");
  EXPECT_EQ(p.text_for_plain(0.0f), "Off");
  // Reading ignores surrounding spaces and letter case; a word that is neither state gives no
  // value.
  EXPECT_EQ(p.plain_from_text(" off "), 0.0f);
  EXPECT_EQ(p.plain_from_text("TRUE"), 1.0f);
  EXPECT_EQ(p.plain_from_text("maybe"), std::nullopt);
}

TEST(Param, CustomTextConversionsAreClampedAndFiniteOnly) {
  ParamDef s = gain_def();
  // The definition's own converter may return anything: 1000 is cut to the maximum, and infinity
  // counts as unreadable text.
  s.text_to_value = [](std::string_view t) -> std::optional<float> {
    if (t == "huge") return 1000.0f;
    if (t == "inf") return INFINITY;
    return std::nullopt;
  };
  s.value_to_text = [](float v) { return v > 1.0f ? std::string("loud") : std::string("soft"); };
  Param p(s);
  EXPECT_EQ(p.plain_from_text("huge"), 1.9952623f);
  EXPECT_EQ(p.plain_from_text("inf"), std::nullopt);
  EXPECT_EQ(p.plain_from_text("x"), std::nullopt);
  EXPECT_EQ(p.text_for_plain(1.5f), "loud");
}

TEST(Smoother, LogarithmicMoveReachesTargetInItsSteps) {
  Smoother s(SmoothingStyle::Logarithmic, 30.0f);
  s.reset(1.0f);
  s.set_target(1000.0, 0.01f);  // 30 ms at 1 kHz: 30 steps
  EXPECT_EQ(s.steps_left(), 30u);
  float value = 0.0f;
  for (int i = 0; i < 15; ++i) value = s.next();
  // Halfway in steps is halfway in dB: the geometric mean.
  EXPECT_NEAR(value, 0.1f, 1e-4f);
  for (int i = 0; i < 15; ++i) value = s.next();
  // An exact comparison: the last step must land on the target without rounding error left over
  // from the multiplications.
  EXPECT_EQ(value, 0.01f);
  EXPECT_EQ(s.next(), 0.01f);
}

TEST(Smoother, JumpsWhenItCannotMoveLogarithmically) {
  Smoother log(SmoothingStyle::Logarithmic, 30.0f);
  // No ratio leads from 0 to 0.5, so the value jumps instead of moving for 30 ms.
  log.reset(0.0f);
  log.set_target(48000.0, 0.5f);
  EXPECT_EQ(log.next(), 0.5f);
  Smoother none(SmoothingStyle::None, 30.0f);
  none.reset(1.0f);
  none.set_target(48000.0, 0.25f);
  EXPECT_EQ(none.next(), 0.25f);
}

TEST(Smoother, SameTargetDoesNotRestartTheMove) {
  Smoother s(SmoothingStyle::Logarithmic, 30.0f);
  s.reset(1.0f);
  s.set_target(1000.0, 2.0f);
  s.next();
  // Setting targets repeatedly must not stretch the move: one of 30 steps is done, so 29 remain.
  s.set_target(1000.0, 2.0f);
  EXPECT_EQ(s.steps_left(), 29u);
}

// A block's worth at once gives exactly what the steps one by one give, through the end of the
// move and past it, in stretches that start and end anywhere.
TEST(Smoother, FillGivesTheSameValuesAsSingleSteps) {
  Smoother one(SmoothingStyle::Logarithmic, 30.0f), many(SmoothingStyle::Logarithmic, 30.0f);
  one.reset(0.3f);
  many.reset(0.3f);
  one.set_target(1000.0, 1.7f);
  many.set_target(1000.0, 1.7f);
  const float scale = 0.8f;
  // The stretches add up to 46 steps. After 26 of them the last stretch begins, so its fourth
  // value ends the 30-step move and the rest hold the target.
  for (uint32_t count : {0u, 1u, 7u, 13u, 5u, 20u}) {
    float out[32];
    many.fill(out, count, scale);
    for (uint32_t k = 0; k < count; ++k) EXPECT_EQ(out[k], one.next() * scale) << k;
    EXPECT_EQ(many.steps_left(), one.steps_left());
    EXPECT_EQ(many.current(), one.current());
  }
  EXPECT_EQ(many.current(), 1.7f);
}

}  // namespace
}  // namespace quenlo::fw
