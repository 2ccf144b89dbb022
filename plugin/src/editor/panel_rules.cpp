/*
 * Works out the texts and small decisions the panels show, from values passed in; nothing here
 * draws or keeps state. Bar numbers come from one shared calculation, so the tempo line and the
 * loop hint agree on the same cycle. A run's title is likewise built from its own stem and bar
 * counts. Numbers from the host or a service may be extreme or not finite, so conversions saturate
 * and divisions have a fallback.
 */
#include "editor/panel_rules.h"

#include <fmt/format.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/unicode_text.h"
#include "jobs/take_label.h"
#include "lib/saturating.h"

namespace quenlo {
namespace {

constexpr size_t kLabelKeep = 21;
// One more than the kept part, which leaves room for the ellipsis: a cut label is never longer
// than the longest uncut one.
constexpr size_t kLabelMax = 22;
constexpr std::string_view kCustom = "Custom";
constexpr std::string_view kDefaultModelKey = "wendro-pellam";
constexpr std::string_view kDefaultModelName = "Default model";
constexpr float kBusyWordSeconds = 2.5f;

// Halves away from zero. Host tempos and cycles, stored settings and service costs can be any
// number, so values past the integer range stop at its limits and NaN gives 0.
int64_t round_half_away(double v) {
  return round_to_i64(v);
}

}  // namespace

// Removes one ending, in lower case only: "Song.v2.cpr" gives "Song.v2", while "Song.CPR" stays as
// it is.
std::string project_label(const std::optional<RecentProject>& project) {
  if (!project) return "No project";
  std::string_view name = project->name;
  if (name.ends_with(".cpr")) name.remove_suffix(4);
  return std::string(name);
}

// Counts Unicode scalars, not bytes, so a multi-byte character is never split. A label of 22 stays
// whole; one of 23 becomes 21 plus the ellipsis.
std::string cut_project_label(std::string_view label) {
  if (scalar_count(label) <= kLabelMax) return std::string(label);
  return std::string(first_scalars(label, kLabelKeep)) + "…";
}

std::string project_hover_text(std::string_view label, bool recognised) {
  return recognised
             ? fmt::format("{} — the open Cubase project", label)
             : fmt::format("{} — the newest recent project (save the open project to switch)",
                           label);
}

// In quarter notes: 6/8 gives 3 and 7/8 gives 3.5. An invalid signature counts as 4/4, so the
// result is always above zero and can be divided by.
double beats_per_bar(int32_t numerator, int32_t denominator) {
  if (numerator < 1 || denominator < 1) return 4.0;
  return static_cast<double>(numerator) * 4.0 / static_cast<double>(denominator);
}

// Bars count from 1 and the end position is exclusive, so only the first bar gets the added one.
// In 4/4, beats 8 to 16 give bars 3 to 4; an end at 17 reaches into the next bar and gives 5. The
// addition saturates because a huge start is already at the integer limit.
LoopBars loop_bars(double start_beats, double end_beats, double per_bar) {
  return {saturating_add(floor_to_i64(start_beats / per_bar), 1),
          trunc_to_i64(std::ceil(end_beats / per_bar))};
}

// Rounds to hundredths first and then drops trailing zeros: 120 gives "120bpm", 120.5 gives
// "120.5bpm" and 120.05 gives "120.05bpm", where the padding keeps the zero.
std::string bpm_text(double tempo) {
  int64_t hundredths = round_half_away(tempo * 100.0);
  // Kept apart from the digits, since -0.5 has a whole part of 0 that could not carry the sign.
  std::string sign = hundredths < 0 ? "-" : "";
  // Negated as unsigned, so the lowest value has a magnitude too.
  const auto raw = static_cast<uint64_t>(hundredths);
  uint64_t magnitude = hundredths < 0 ? 0 - raw : raw;
  uint64_t whole = magnitude / 100, part = magnitude % 100;
  if (part == 0) return fmt::format("{}{}bpm", sign, whole);
  if (part % 10 == 0) return fmt::format("{}{}.{}bpm", sign, whole, part / 10);
  return fmt::format("{}{}.{:02}bpm", sign, whole, part);
}

std::string tempo_and_cycle_text(const HostTiming& t) {
  std::string loop = "Loop off";
  if (t.cycle_valid) {
    LoopBars bars = loop_bars(t.cycle_start, t.cycle_end, beats_per_bar(t.ts_num, t.ts_den));
    loop = fmt::format("Loop Bar {} - {}", bars.first, bars.last);
  }
  if (!t.tempo_valid) return loop;
  return bpm_text(t.tempo) + " " + loop;
}

// The word changes every 2.5 seconds and the list repeats: t = 6 gives index 2. The second
// remainder keeps a negative time in range, where -1 gives the last word.
std::string_view busy_word(float t) {
  auto n = static_cast<int64_t>(std::floor(t / kBusyWordSeconds));
  constexpr int64_t count = std::size(BUSY_WORDS);
  return BUSY_WORDS[static_cast<size_t>(((n % count) + count) % count)];
}

bool family_has_lyrics(std::string_view family) {
  return family == "Vocals" || family == "Backing_Vocals";
}

// The text names the first missing requirement in the order project, cycle, tempo. A blank custom
// instrument or a running create only disables the button, and the price stays visible.
CreateButton create_button(const CreateButtonFacts& f) {
  if (!f.prepared) return {false, "Prepare your project first"};
  if (!f.cycle_valid) return {false, "Set Cubase's cycle (loop) first"};
  bool typed = f.instrument != kCustom || !trim_white_space(f.custom_instrument).empty();
  bool enabled = f.tempo_valid && typed && !f.create_running;
  if (!f.tempo_valid) return {enabled, "Press play once so Cubase sends its tempo"};
  // The price covers 1 to 10 stems whatever was stored: 0 is priced as 1 and 12 as 10.
  int64_t stems = std::clamp<int64_t>(f.stems, 1, 10);
  int64_t credits = 0;
  // On overflow the product stops at the integer limit. Stems are positive here, so the sign of
  // the cost alone tells which limit.
  if (__builtin_mul_overflow(stems, f.credits_per_create, &credits))
    credits = f.credits_per_create < 0 ? std::numeric_limits<int64_t>::min()
                                       : std::numeric_limits<int64_t>::max();
  return {enabled, fmt::format("Create · {} credits", credits)};
}

// Counts in tenths of a percent: 0.5 becomes 500 and shows "50%", 0.125 becomes 125 and shows
// "12.5%".
std::string percent_text(float value) {
  int64_t n = round_half_away(static_cast<double>(value) * 1000.0);
  if (n % 10 != 0) return fmt::format("{:.1f}%", static_cast<double>(n) / 10.0);
  return fmt::format("{}%", n / 10);
}

// With no models loaded the list still gets one entry, so there is always something to choose. A
// model without a name shows its key.
std::vector<ModelEntry> model_entries(const std::vector<ModelInfo>& models) {
  std::vector<ModelEntry> out;
  if (models.empty()) {
    out.push_back({std::string(kDefaultModelKey), std::string(kDefaultModelName)});
    return out;
  }
  for (const ModelInfo& m : models) {
    std::string shown = m.name.empty() ? m.key : m.name;
    if (m.credit_cost) shown += fmt::format(" · {} credits", *m.credit_cost);
    out.push_back({m.key, std::move(shown)});
  }
  return out;
}

// A stored model that is not in the list shows its raw key, so the button still tells what is
// selected.
std::string model_button_text(const std::vector<ModelEntry>& entries, std::string_view model) {
  for (const ModelEntry& e : entries)
    if (e.key == model) return e.shown;
  return std::string(model);
}

// Takes the first scalar through UTF-16, the form ICU's case mapping works on. The output has room
// for several units because one letter can grow: "ß" becomes "SS". A scalar that cannot be
// encoded, or a failed mapping, gives an empty initial.
std::string badge_initial(std::string_view display) {
  if (display.empty()) return {};
  char32_t first = utf8_next(display, 0).scalar;
  UChar in[2];
  int32_t in_len = 0;
  UBool error = false;
  U16_APPEND(in, in_len, 2, static_cast<UChar32>(first), error);
  if (error) return {};
  UChar out[16];
  UErrorCode status = U_ZERO_ERROR;
  int32_t out_len = u_strToUpper(out, 16, in, in_len, "", &status);
  if (U_FAILURE(status) || out_len > 16) return {};
  std::string text;
  // Walks by length, so a result that fills the buffer without a terminator is still read
  // correctly.
  for (int32_t i = 0; i < out_len;) {
    UChar32 c = 0;
    U16_NEXT(out, i, out_len, c);
    append_utf8(text, static_cast<char32_t>(c));
  }
  return text;
}

std::string badge_hover_text(std::string_view display, std::optional<int64_t> credits) {
  std::string part = credits ? fmt::format(" · {} credits", *credits) : std::string();
  return fmt::format("{}{}", display, part);
}

std::string credits_text(std::optional<int64_t> credits) {
  return credits ? fmt::format("{} credits", *credits) : std::string("Credits —");
}

std::string resync_hover_text(bool recognised, bool linked) {
  if (!recognised) return "Save your project in Cubase first";
  return linked ? "Send your project’s latest version to Lyvo, so new parts fit your newest edits"
                : "Send this project to Lyvo now";
}

// At least one bar: in 4/4, 10 beats are 2.5 bars and round to 3, while a single beat rounds to 0
// and is raised to 1. A zero bar length gives infinity or NaN and ends in the same 1.
int64_t run_bars(const Request& run, double per_bar) {
  double bars = (run.end_beats - run.start_beats) / per_bar;
  if (!std::isfinite(bars)) return 1;
  return std::max<int64_t>(round_half_away(bars), 1);
}

// Batches count from 0, so the highest one plus one is the number of stems: batches 0, 0 and 1
// give 2. A gap in the numbers still counts. The largest value is returned as it is, since adding
// one would wrap to 0.
uint32_t run_stems(const Request& run) {
  if (run.takes.empty()) return 1;
  uint32_t top = 0;
  for (const Take& t : run.takes) top = std::max(top, t.batch);
  return top == UINT32_MAX ? top : top + 1;
}

// The bar length comes from the caller, so the same run shows another bar count under another time
// signature: 12 beats are 3 bars in 4/4 and 4 bars in 3/4. Empty styles leave out their separator
// too.
std::string run_title(const Request& run, double per_bar) {
  uint32_t stems = run_stems(run);
  std::string title = instrument_display_name(run.instrument);
  title += fmt::format(" · {} stem{}", stems, stems == 1 ? "" : "s");
  if (!run.styles.empty()) title += " · " + run.styles;
  title += fmt::format(" · {} bars", run_bars(run, per_bar));
  return title;
}

std::string loop_hint_text(const HostTiming& t) {
  if (!t.cycle_valid) return "Set the cycle (loop) in Cubase around it, then press Create.";
  LoopBars bars = loop_bars(t.cycle_start, t.cycle_end, beats_per_bar(t.ts_num, t.ts_den));
  return fmt::format("Your loop in Cubase is on bars {}–{}. Drag the locators to change it.",
                     bars.first, bars.last);
}

}  // namespace quenlo
