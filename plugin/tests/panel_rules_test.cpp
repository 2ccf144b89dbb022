/*
 * Checks the rules that turn project, host, model and run values into the panels' texts and the
 * Create button's state. They are called as plain functions with no window or engine, mostly from
 * tables of an input and its exact result. Much of the work is at the edges: rounding, values past
 * the integer range, empty names and missing prices. No test here depends on another or on a call
 * order.
 */
#include "editor/panel_rules.h"

#include <gtest/gtest.h>

#include <limits>

namespace quenlo {
namespace {

TEST(PanelRules, ProjectLabelAndItsCut) {
  EXPECT_EQ(project_label(std::nullopt), "No project");
  EXPECT_EQ(project_label(RecentProject{"Song.cpr", "/p/Song.cpr"}), "Song");
  EXPECT_EQ(project_label(RecentProject{"Song.npr", "/p/Song.npr"}), "Song.npr");
  // Only one ".cpr" is taken off the end, and the name comes from the first field, not from the
  // path.
  EXPECT_EQ(project_label(RecentProject{"Song.cpr.cpr", "/p/x"}), "Song.cpr");
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuv", "abcdefghijklmnopqrstuv"},   // 22: whole
      {"abcdefghijklmnopqrstuvw", "abcdefghijklmnopqrstu…"},  // 23: 21 and the ellipsis
      {"äöüäöüäöüäöüäöüäöüäöüä", "äöüäöüäöüäöüäöüäöüäöüä"},   // counted in characters
      {"äöüäöüäöüäöüäöüäöüäöüäö", "äöüäöüäöüäöüäöüäöüäöü…"}, {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_project_label(c.in), c.out) << c.in;
  EXPECT_EQ(project_hover_text("No project", false),
            "No project — the newest recent project (save the open project to switch)");
  EXPECT_EQ(project_hover_text("Song", true), "Song — the open Cubase project");
}

TEST(PanelRules, TempoAndCycleText) {
  struct Case {
    HostTiming t;
    std::string text;
  };
  // The start bar is the beat over the beats per bar, rounded down, plus 1; the last bar is the
  // end over the beats per bar, rounded up, since the end itself is outside the cycle. So 16 to 32
  // in 4/4 gives 16/4 + 1 = 5 and 32/4 = 8, and 1 to 31 still touches bars 1 to 8. A numerator or
  // denominator that is not positive falls back to 4/4.
  const Case cases[] = {
      {{true, 120.0, true, 16.0, 32.0, 4, 4}, "120bpm Loop Bar 5 - 8"},
      {{true, 97.5, false, 0, 0, 4, 4}, "97.5bpm Loop off"},
      {{true, 97.125, false, 0, 0, 4, 4}, "97.13bpm Loop off"},  // halves away from zero
      {{true, 119.999, false, 0, 0, 4, 4}, "120bpm Loop off"},
      {{true, 120.05, false, 0, 0, 4, 4}, "120.05bpm Loop off"},
      {{false, 120.0, false, 0, 0, 4, 4}, "Loop off"},
      {{false, 0, true, 9.0, 18.0, 6, 8}, "Loop Bar 4 - 6"},  // 6/8: 3 beats a bar
      {{false, 0, true, 0.0, 32.0, 0, 4}, "Loop Bar 1 - 8"},  // no signature: 4/4
      {{false, 0, true, 0.0, 32.0, 3, -1}, "Loop Bar 1 - 8"},
      {{false, 0, true, 1.0, 31.0, 4, 4}, "Loop Bar 1 - 8"},
  };
  for (const auto& c : cases) EXPECT_EQ(tempo_and_cycle_text(c.t), c.text) << c.text;
}

// A host may mark any tempo or cycle valid: NaN, infinite or huge values still give a text, with
// the numbers held at the integer limits, and never an overflow.
TEST(PanelRules, TempoAndCycleTextForWildHostValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    HostTiming t;
    std::string text;
  };
  // The tempo is held as whole hundredths, so the largest integer 9223372036854775807 reads as
  // 92233720368547758.07; NaN counts as 0. A start bar held at the lowest integer gains its 1
  // afterward and ends in 807 instead of 808, while at the top that 1 must not be added, or it
  // would overflow.
  const Case cases[] = {
      {{true, nan, false, 0, 0, 4, 4}, "0bpm Loop off"},
      {{true, inf, false, 0, 0, 4, 4}, "92233720368547758.07bpm Loop off"},
      {{true, -inf, false, 0, 0, 4, 4}, "-92233720368547758.08bpm Loop off"},
      {{true, 1e300, false, 0, 0, 4, 4}, "92233720368547758.07bpm Loop off"},
      {{true, -1e300, false, 0, 0, 4, 4}, "-92233720368547758.08bpm Loop off"},
      {{false, 0, true, -1e300, 1e300, 4, 4},
       "Loop Bar -9223372036854775807 - 9223372036854775807"},
      {{false, 0, true, -inf, 4.0, 4, 4}, "Loop Bar -9223372036854775807 - 1"},
      {{false, 0, true, 0.0, inf, 4, 4}, "Loop Bar 1 - 9223372036854775807"},
      {{false, 0, true, 9.3e18 * 4, 9.4e18 * 4, 4, 4},
       "Loop Bar 9223372036854775807 - 9223372036854775807"},
  };
  for (const auto& c : cases) EXPECT_EQ(tempo_and_cycle_text(c.t), c.text) << c.text;
  EXPECT_EQ(loop_hint_text({true, 120, true, 0.0, 1e300, 4, 4}),
            "Your loop in Cubase is on bars 1–9223372036854775807. Drag the locators to change "
            "it.");
}

TEST(PanelRules, BusyWordChangesEvery2Point5Seconds) {
  EXPECT_EQ(busy_word(0.0f), "Noodling…");
  EXPECT_EQ(busy_word(2.4f), "Noodling…");
  EXPECT_EQ(busy_word(2.5f), "Thinking…");
  // 10.0 / 2.5 is 4, the fifth word, and 12.5 / 2.5 is 5, which wraps to the first: the list holds
  // five words.
  EXPECT_EQ(busy_word(10.0f), "Jamming…");
  EXPECT_EQ(busy_word(12.5f), "Noodling…");
}

TEST(PanelRules, CreateButtonStateInItsOrder) {
  struct Case {
    const char* what;
    CreateButtonFacts f;
    CreateButton out;
  };
  const std::string credits10 = "Create · 10 credits";
  // A missing preparation, cycle or tempo replaces the price with what to do next. A blank custom
  // name or a running run disables the button but keeps the price. The price is the stem count,
  // held to 1 to 10, times the cost of one stem: 12 stems at 10 give 10 * 10 = 100. With 3 stems
  // at 2^62 the product passes 2^63 - 1 and stays there.
  const Case cases[] = {
      {"not prepared",
       {false, true, true, "Bass", "", false, 1, 10},
       {false, "Prepare your project first"}},
      {"no cycle",
       {true, false, true, "Bass", "", false, 1, 10},
       {false, "Set Cubase's cycle (loop) first"}},
      {"no tempo",
       {true, true, false, "Bass", "", false, 1, 10},
       {false, "Press play once so Cubase sends its tempo"}},
      {"ready", {true, true, true, "Bass", "", false, 1, 10}, {true, credits10}},
      {"0 stems count as 1", {true, true, true, "Bass", "", false, 0, 10}, {true, credits10}},
      {"12 stems count as 10",
       {true, true, true, "Bass", "", false, 12, 10},
       {true, "Create · 100 credits"}},
      {"3 stems at 4", {true, true, true, "Bass", "", false, 3, 4}, {true, "Create · 12 credits"}},
      {"custom, only blanks",
       {true, true, true, "Custom", "  \t", false, 1, 10},
       {false, credits10}},
      {"custom typed", {true, true, true, "Custom", " Oud ", false, 1, 10}, {true, credits10}},
      {"a run is running", {true, true, true, "Bass", "", true, 1, 10}, {false, credits10}},
      // The cost comes from the service: a product past the integer range stops at its limit.
      {"huge cost",
       {true, true, true, "Bass", "", false, 3, int64_t{1} << 62},
       {true, "Create · 9223372036854775807 credits"}},
      {"huge negative cost",
       {true, true, true, "Bass", "", false, 10, std::numeric_limits<int64_t>::min() / 2},
       {true, "Create · -9223372036854775808 credits"}},
  };
  for (const auto& c : cases) EXPECT_EQ(create_button(c.f), c.out) << c.what;
}

TEST(PanelRules, Percentages) {
  struct Case {
    float v;
    const char* text;
  };
  // Values are rounded to a tenth of a percent and a whole number drops its ".0": 0.0005 is 0.05%,
  // shown as 0.1%. At the limit the tenths stop at the 64-bit integer range; a tenth of that is
  // about 922337203685477581, and the nearest double is the 922337203685477632 seen here.
  const Case cases[] = {{0.5f, "50%"},
                        {0.505f, "50.5%"},
                        {0.123f, "12.3%"},
                        {0.12f, "12%"},
                        {0.25f, "25%"},
                        {0.0f, "0%"},
                        {1.0f, "100%"},
                        {0.0005f, "0.1%"},
                        {0.999f, "99.9%"},
                        // settings.json may hold any finite float: held at the integer limits
                        {1e30f, "922337203685477632.0%"},
                        {-1e30f, "-922337203685477632.0%"},
                        {std::numeric_limits<float>::max(), "922337203685477632.0%"}};
  for (const auto& c : cases) EXPECT_EQ(percent_text(c.v), c.text) << c.v;
}

TEST(PanelRules, ModelEntries) {
  auto none = model_entries({});
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0], (ModelEntry{"wendro-pellam", "Default model"}));
  EXPECT_EQ(model_button_text(none, "wendro-pellam"), "Default model");
  // An empty name falls back to the key. A missing price adds nothing, while a price of 0 is still
  // a price and is shown.
  auto offered = model_entries({{"a", "Alpha", 5}, {"b", "", std::nullopt}, {"c", "Gamma", 0}});
  EXPECT_EQ(offered, (std::vector<ModelEntry>{
                         {"a", "Alpha · 5 credits"}, {"b", "b"}, {"c", "Gamma · 0 credits"}}));
  EXPECT_EQ(model_button_text(offered, "b"), "b");
  EXPECT_EQ(model_button_text(offered, "a"), "Alpha · 5 credits");
  EXPECT_EQ(model_button_text(offered, "gone-model"), "gone-model");  // shown by its id
}

TEST(PanelRules, BadgeInitialAndTexts) {
  struct Case {
    std::string display, initial;
  };
  // Uppercasing one character can give two, as with ß and the ﬁ ligature, so the initial is a
  // string and not a single character. An empty name gives an empty initial.
  const Case cases[] = {{"ßeta", "SS"}, {"anna", "A"},  {"7even", "7"}, {"", ""},
                        {"émile", "É"}, {"ǆemal", "Ǆ"}, {"ﬁona", "FI"}, {"Ωmega", "Ω"}};
  for (const auto& c : cases) EXPECT_EQ(badge_initial(c.display), c.initial) << c.display;
  EXPECT_EQ(badge_hover_text("Anna", 42), "Anna · 42 credits");
  EXPECT_EQ(badge_hover_text("Anna", std::nullopt), "Anna");
  EXPECT_EQ(credits_text(42), "42 credits");
  EXPECT_EQ(credits_text(std::nullopt), "Credits —");
  // An unsaved project wins over the second flag, because there is no file to send yet.
  EXPECT_EQ(resync_hover_text(false, true), "Save your project in Cubase first");
  EXPECT_EQ(resync_hover_text(true, false), "Send this project to Lyvo now");
  EXPECT_EQ(resync_hover_text(true, true),
            "Send your project’s latest version to Lyvo, so new parts fit your newest edits");
}

// Builds a request with one take for each entry of `batches`; the other fields keep their
// defaults.
Request run(std::string instrument, std::string styles, double start, double end,
            std::vector<uint32_t> batches) {
  Request r;
  r.instrument = std::move(instrument);
  r.styles = std::move(styles);
  r.start_beats = start;
  r.end_beats = end;
  for (uint32_t b : batches) {
    Take t;
    t.batch = b;
    r.takes.push_back(t);
  }
  return r;
}

TEST(PanelRules, RunTitles) {
  struct Case {
    Request r;
    double per_bar;
    std::string title;
  };
  // The stem count is the highest batch number plus 1, not the number of takes: the single take
  // {1} gives 2, and no takes give 1. Bars are the length over `per_bar`, rounded: 10 / 4 = 2.5
  // becomes 3 and 9 / 4 = 2.25 becomes 2. Empty styles leave no gap between the separators.
  const Case cases[] = {
      {run("Bass", "", 0, 4, {}), 4, "Bass · 1 stem · 1 bars"},
      {run("Backing_Vocals", "airy pop", 0, 32, {0, 0, 2}), 4,
       "Backing Vocals · 3 stems · airy pop · 8 bars"},
      {run("Drums", "", 0, 10, {1}), 4, "Drums · 2 stems · 3 bars"},  // 2.5 bars: away from 0
      {run("Drums", "", 0, 9, {}), 4, "Drums · 1 stem · 2 bars"},     // 2.25 bars
      {run("Drums", "", 4, 4, {}), 4, "Drums · 1 stem · 1 bars"},     // at least 1
      {run("Keys", "", 0, 18, {}), 3, "Keys · 1 stem · 6 bars"},      // 6/8
  };
  for (const auto& c : cases) EXPECT_EQ(run_title(c.r, c.per_bar), c.title) << c.title;
}

TEST(PanelRules, LoopHint) {
  EXPECT_EQ(loop_hint_text({true, 120, true, 16, 32, 4, 4}),
            "Your loop in Cubase is on bars 5–8. Drag the locators to change it.");
  // With the cycle off its beats are ignored, even though they are still filled in.
  EXPECT_EQ(loop_hint_text({true, 120, false, 16, 32, 4, 4}),
            "Set the cycle (loop) in Cubase around it, then press Create.");
}

}  // namespace
}  // namespace quenlo
