/*
 * Draws a take's preview row: play button, number, and a waveform or the reason the take failed.
 * row_state first works out, once per frame, whether the take can be played, is selected or is
 * playing, and the parts of the row share that answer. Clicks and drags on the waveform pass
 * through gesture_of into waveform_reaction, which updates the marked region in the UI state and
 * returns the part to play. play_part then chooses the take if needed and sets the playback flags
 * in PluginShared. Positions along the waveform are fractions from 0 to 1.
 */
#include "editor/take_preview.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "editor/choose_channel_take.h"
#include "editor/widgets.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "lib/editor_object.h"

namespace quenlo {
namespace {

constexpr gui::Color32 kGreen = gui::rgb(98, 223, 149);
constexpr gui::Color32 kErrorRed = gui::rgb(248, 68, 27);
constexpr gui::Color32 kOtherInstrument = gui::rgb(163, 163, 163);
// Shared by the waiting, playable and failed strips, so a row keeps its height when the take's
// state changes.
constexpr float kWaveHeight = 32.0f;
constexpr std::string_view kWaveformHover =
    "Click to listen from here \u2014 drag to mark the part to listen to";

struct InstrumentColour {
  std::string_view instrument;
  gui::Color32 colour;
};
// Names are compared exactly, with case and underscore, and anything else gets kOtherInstrument.
// Keep the array's size equal to the number of entries: a larger size would add entries with an
// empty name.
constexpr std::array<InstrumentColour, 12> kInstrumentColours{{
    {"Drums", gui::rgb(245, 158, 66)},
    {"Bass", gui::rgb(139, 125, 246)},
    {"Synth", gui::rgb(176, 124, 232)},
    {"Guitar", gui::rgb(242, 109, 43)},
    {"Brass", gui::rgb(251, 146, 60)},
    {"Percussion", gui::rgb(232, 176, 58)},
    {"Vocals", gui::rgb(253, 66, 156)},
    {"Backing_Vocals", gui::rgb(244, 114, 182)},
    {"Strings", gui::rgb(124, 196, 74)},
    {"Keyboard", gui::rgb(46, 196, 164)},
    {"Woodwinds", gui::rgb(45, 212, 191)},
    {"FX", gui::rgb(74, 196, 196)},
}};

ImU32 col(gui::Color32 c) {
  return gui::to_painter_color(c);
}

gui::Color32 scaled(gui::Color32 c, float factor) {
  auto s = [factor](uint8_t v) {
    // Clamped before the cast, since converting a float outside the range of uint8_t is undefined.
    // The fraction is cut off: 245 * 0.3 gives 73.
    return static_cast<uint8_t>(std::clamp(static_cast<float>(v) * factor, 0.0f, 255.0f));
  };
  return gui::rgb(s(c.r), s(c.g), s(c.b));
}

// Linear blend of two neighbouring values of `values` at t along them. Worked out in double:
// a float can't hold every index of a long list and would round the last one past its end.
std::pair<size_t, size_t> neighbours_at(float t, size_t count, float& f) {
  // count must be at least 1, or count - 1 wraps around; both calls in waveform_bar check for that
  // first.
  double last = static_cast<double>(count - 1);
  // Value i has its centre at (i + 0.5) / count. With count 4, t = 0.5 gives q = 1.5, so values 1
  // and 2 are mixed half and half. t = 1 gives 3.5, clamped to 3: both indices are 3 and f is 0.
  double q = std::clamp(static_cast<double>(t) * static_cast<double>(count) - 0.5, 0.0, last);
  auto j = static_cast<size_t>(std::floor(q));
  size_t k = std::min(j + 1, count - 1);
  f = static_cast<float>(q - static_cast<double>(j));
  return {j, k};
}

// How to paint one strip. The playhead and the region's ends are fractions of its width, and an
// empty one isn't drawn.
struct WaveformLook {
  gui::Color32 colour;
  bool pending = false;
  float phase = 0.0f;
  std::optional<float> playhead;
  std::optional<std::pair<float, float>> region;
};

void paint_waveform(ImDrawList* dl, gui::RectF r, std::span<const float> wave,
                    std::span<const float> peaks, const WaveformLook& look) {
  float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  // A strip scrolled out of sight costs its hundreds of bars in every frame all the same.
  if (!ImGui::IsRectVisible(ImVec2(x0, y0 - 2.0f), ImVec2(x1, y1 + 2.0f))) return;
  float width = r.width();
  dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x1, y1),
                    col(look.pending ? scaled(look.colour, 0.3f) : look.colour), 8.0f);
  gui::Color32 outer = scaled(look.colour, look.pending ? 0.6f : 0.42f);
  gui::Color32 inner = scaled(look.colour, look.pending ? 0.5f : 0.26f);
  // The bars leave 5 points free at either end. There is about one bar per point: a strip 210 wide
  // has w = 200 and 200 bars. At least one bar is kept, so the divisions by n hold.
  float w = x1 - x0 - 10.0f;
  int n = std::max(1, static_cast<int>(std::round(w)));
  float cy = (y0 + y1) / 2.0f;
  // Half the height left after a 4 point margin at top and bottom: 12 points for a strip of 32. A
  // bar value of 1 reaches that far from the centre line.
  float h = ((y1 - 4.0f) - (y0 + 4.0f)) / 2.0f;
  std::vector<WaveBar> bars(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    bars[static_cast<size_t>(i)] =
        waveform_bar(wave, peaks, (static_cast<float>(i) + 0.5f) / static_cast<float>(n),
                     look.pending, look.phase);
  auto column = [&](int i) {
    return std::pair{x0 + 5.0f + static_cast<float>(i) * w / static_cast<float>(n),
                     x0 + 5.0f + static_cast<float>(i + 1) * w / static_cast<float>(n)};
  };
  // Values past full scale in a stored waveform would paint over the rows around it.
  dl->PushClipRect(ImVec2(x0, y0), ImVec2(x1, y1), true);
  for (int i = 0; i < n; ++i) {  // the outer bars first, the inner ones over them
    auto [a, b] = column(i);
    // At least 0.6 either way, so silence still shows as a thin line.
    float half = std::max(bars[static_cast<size_t>(i)].outer * h, 0.6f);
    dl->AddRectFilled(ImVec2(a, cy - half), ImVec2(b, cy + half), col(outer));
  }
  for (int i = 0; i < n; ++i) {
    float half = bars[static_cast<size_t>(i)].inner * h;
    if (half <= 0.05f) continue;
    auto [a, b] = column(i);
    dl->AddRectFilled(ImVec2(a, cy - half), ImVec2(b, cy + half), col(inner));
  }
  dl->PopClipRect();
  if (look.playhead) {
    // The shade over the part already played uses the bars' 5 point inset, so its edge follows the
    // bars.
    float p = std::clamp(*look.playhead, 0.0f, 1.0f);
    dl->AddRectFilled(ImVec2(x0, y0), ImVec2(x0 + 5.0f + p * (width - 10.0f), y1),
                      IM_COL32(0, 0, 0, 40), 8.0f);
  }
  if (look.region) {
    float xs = x0 + std::clamp(look.region->first, 0.0f, 1.0f) * width;
    float xe = x0 + std::clamp(look.region->second, 0.0f, 1.0f) * width;
    // The ends are put in order, and a region stays at least 2 points wide so that it can be seen
    // even when its ends coincide.
    float left = std::min(xs, xe);
    float right = std::max({xs, xe, left + 2.0f});
    dl->AddRectFilled(ImVec2(left, y0), ImVec2(right, y1), col(gui::Color32{143, 143, 143, 70}),
                      4.0f);
    dl->AddLine(ImVec2(left, y0), ImVec2(left, y1), IM_COL32_WHITE, 1.5f);
    dl->AddLine(ImVec2(right, y0), ImVec2(right, y1), IM_COL32_WHITE, 1.5f);
  }
  // Drawn last, so it lies over the region, and after the clip was popped, as it sticks out 2
  // points above and below. The visibility check at the top allows for those 2 points.
  if (look.playhead) {
    float x = x0 + std::clamp(*look.playhead, 0.0f, 1.0f) * width;
    dl->AddLine(ImVec2(x, y0 - 2.0f), ImVec2(x, y1 + 2.0f), IM_COL32_WHITE, 2.0f);
  }
}

float fraction_at(const gui::Response& r, float x) {
  // A position outside the strip gives 0 or 1. The lower limit on the width avoids a division by
  // zero.
  return std::clamp((x - r.rect.min.x) / std::max(r.rect.width(), 1.0f), 0.0f, 1.0f);
}

WaveformGesture gesture_of(const gui::Response& r) {
  DragEdges edges = drag_edges(r);
  WaveformGesture g;
  g.dragged = r.dragged;
  g.drag_started = edges.started;
  g.drag_stopped = edges.stopped;
  g.clicked = r.clicked;
  g.p = pointer_fraction(r);
  // A drag is seen once the pointer left the click tolerance; the region begins where it was
  // pressed, as the person marked it.
  if (g.drag_started) g.p = fraction_at(r, ImGui::GetIO().MouseClickedPos[0].x);
  // Let go outside the waveform: where the pointer is, along it.
  if (g.drag_stopped && !g.p && ImGui::IsMousePosValid())
    g.p = fraction_at(r, ImGui::GetIO().MousePos.x);
  return g;
}

struct RowState {
  bool playable = false;
  bool getting = false;
  bool selected = false;
  bool playing = false;
};

RowState row_state(const PreviewRowInputs& in, const PluginShared& shared) {
  RowState s;
  const Take* take = in.take;
  // Set ahead of the early return, which leaves the other flags false.
  s.playable = take != nullptr && take_arrived(*take);
  // Without this check a take with no id would equal an empty requested or loaded id and look
  // selected.
  if (take == nullptr || take->clip_id.empty()) return s;
  s.getting = take->clip_id == in.requested_take_id;
  s.selected = s.getting || take->clip_id == in.loaded_take_id;
  // A selected take counts as playing in a preview, or while Cubase plays and this channel is
  // sounding.
  bool preview = shared.preview_playing.load();
  s.playing =
      s.selected && (preview || (shared.host_playing.load() && shared.playing_in_channel.load()));
  return s;
}

// A take that is already loaded or on request isn't chosen again.
void choose_unless_selected(ChannelEditor& editor, const PreviewRowInputs& in, bool selected) {
  if (!selected)
    choose_channel_take(*editor.params(), editor.shared(), in.run, in.index, editor.take_loader());
}

// A preview of the part from a to b; it plays even while Cubase plays.
void play_part(ChannelEditor& editor, const PreviewRowInputs& in, bool selected, float a, float b) {
  choose_unless_selected(editor, in, selected);
  PluginShared& shared = *editor.shared();
  // The take and both bounds are set before the restart is requested, so whoever acts on the
  // request finds the new part rather than the previous one.
  shared.region_start = a;
  shared.region_end = b;
  shared.restart_requested = true;
  shared.preview_playing = true;
  shared.user_stopped = false;
  shared.take_armed = true;
}

std::string_view play_hover(const RowState& s, bool host_playing) {
  // Getting comes before playing, as a requested take can be both.
  if (s.getting) return "Getting this take from Lyvo\u2026";
  if (s.playing) return "Stop";
  if (host_playing) return "Play this take along with Cubase";
  return "Preview this take (Cubase stays stopped)";
}

void play_button(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                 const PreviewRowInputs& in, const RowState& s) {
  PluginShared& shared = *editor.shared();
  // Read once, so the hover text and the click's effect agree even if Cubase starts or stops in
  // between.
  bool host_playing = shared.host_playing.load();
  std::string_view hover = play_hover(s, host_playing);
  gui::Response r = gui::allocate_and_interact(
      gui, hover, {22, 22}, s.playable ? gui::Sense::Click : gui::Sense::Hover, s.playable);
  gui::Color32 tint = s.playable ? look::kDimText : look::kGrey;
  if (s.getting && s.playing)
    spinner(gui, look::kDimText, r.rect.center(), 5.5f);
  else
    centred_text(gui, s.playing ? "\u25A0" : "\u25B6", 12.0f, r.rect.center(), tint);
  gui::tooltip_on_hover(r, hover);
  // s.playable also implies that in.take is set, which the last branch relies on.
  if (!r.clicked || !s.playable) return;
  // Stopping clears both ways of playing, the preview and the armed take, and records that the
  // person asked for it.
  if (s.playing) {
    shared.preview_playing = false;
    shared.user_stopped = true;
    // With Cubase running, the take is only chosen and armed: no preview is started and a marked
    // region is not used.
    shared.take_armed = false;
  } else if (host_playing) {
    choose_unless_selected(editor, in, s.selected);
    shared.user_stopped = false;
    shared.take_armed = true;
  } else {
    // The marked region if the take has one, else the whole take from 0 to 1.
    auto region = ui.take_regions.find(in.take->clip_id);
    auto [a, b] = region != ui.take_regions.end() ? region->second : std::pair{0.0f, 1.0f};
    play_part(editor, in, s.selected, a, b);
  }
}

void take_number(gui::Context& gui, const PreviewRowInputs& in, bool selected) {
  // A placeholder has no number of its own, so its place in the run is used: index 0 shows as 1.
  uint32_t number = in.take ? in.take->number : static_cast<uint32_t>(in.index + 1);
  std::string text = fmt::format("{}", number);
  ImFont* font = gui.font(13.0f);
  // Without a font, a fixed 8 by 13 box keeps the row's layout.
  ImVec2 extent = font ? font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str()) : ImVec2(8, 13);
  float line = 22.0f;
  gui::RectF rect = gui::allocate({extent.x, line});
  gui::Response r = gui::interact(gui, text, rect, gui::Sense::Hover);
  centred_text(gui, text, 13.0f, rect.center(), selected ? kGreen : look::kText);
  if (selected) gui::tooltip_on_hover(r, "Playing in this channel");
}

void waveform_body(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                   const PreviewRowInputs& in, const RowState& s, float width) {
  WaveformLook look;
  look.colour = instrument_colour(in.run.instrument);
  const Take* take = in.take;
  if (!s.playable) {  // a placeholder or a take on its way: animated bars, no reactions
    look.pending = true;
    look.phase = in.input_time;
    gui::Response r =
        gui::allocate_and_interact(gui, "waiting take", {width, kWaveHeight}, gui::Sense::Hover);
    paint_waveform(ImGui::GetWindowDrawList(), r.rect, {}, {}, look);
    // The bars move with time rather than input, so the next frame has to be asked for.
    gui.request_animation_frame();
    return;
  }
  const PluginShared& shared = *editor.shared();
  uint64_t frames = shared.loaded_frames.load();
  // The length is checked first because nothing may be loaded yet. The division is done in double,
  // as a float can't hold every large frame count.
  if (s.playing && frames > 0)
    look.playhead = static_cast<float>(static_cast<double>(shared.playhead_frame.load()) /
                                       static_cast<double>(frames));
  if (auto it = ui.take_regions.find(take->clip_id); it != ui.take_regions.end())
    look.region = it->second;
  gui::Response r = gui::allocate_and_interact(gui, kWaveformHover, {width, kWaveHeight},
                                               gui::Sense::ClickAndDrag);
  if (r.hovered) gui.set_cursor(gui::Cursor::Text);
  // The region was read before this frame's gesture is handled below, so a change to it shows in
  // the next frame.
  paint_waveform(ImGui::GetWindowDrawList(), r.rect, take->wave, take->peaks, look);
  gui::tooltip_on_hover(r, kWaveformHover);
  if (auto part = waveform_reaction(ui, take->clip_id, gesture_of(r)))
    play_part(editor, in, s.selected, part->first, part->second);
}

void failed_body(gui::Context& gui, std::string_view failure, float width) {
  std::string text = failed_take_label(failure);
  gui::RectF rect = gui::allocate({width, kWaveHeight});
  gui::interact(gui, text, rect, gui::Sense::Hover);
  ImFont* font = gui.font(11.0f);
  if (font == nullptr) return;
  ImVec2 extent = font->CalcTextSizeA(11.0f, FLT_MAX, width, text.c_str());
  // The service's text can run to many lines: it starts at the strip's top then and is cut at
  // the strip, so it never covers the takes and runs around it.
  ImVec2 at(rect.min.x, std::max(rect.min.y, std::round(rect.center().y - extent.y / 2)));
  ImVec4 clip(rect.min.x, rect.min.y, rect.max.x, rect.max.y);
  ImGui::GetWindowDrawList()->AddText(font, 11.0f, at, col(kErrorRed), text.c_str(), nullptr, width,
                                      &clip);
}

}  // namespace

gui::Color32 instrument_colour(std::string_view instrument) {
  for (const InstrumentColour& c : kInstrumentColours)
    if (c.instrument == instrument) return c.colour;
  return kOtherInstrument;
}

WaveBar waveform_bar(std::span<const float> wave, std::span<const float> peaks, float t,
                     bool pending, float phase) {
  // Takes the first source that applies: the moving pattern, the stored waveform, the peaks, or a
  // flat line. Pattern: a lies between 0 and 0.3 and is scaled by 0.5 to 1, so the outer value
  // stays within 0.18 and 0.48.
  if (pending) {
    float a = (std::sin(9.0f * t + 2.2f * phase) * 0.5f + 0.5f) * 0.3f;
    float v = (std::sin(23.0f * t - 3.1f * phase) * 0.25f + 0.75f) * a + 0.18f;
    return {v, 0.6f * v};
  }
  float f = 0.0f;
  // wave holds outer and inner values in turn, and at least two pairs are needed. With {0.2, 0.1,
  // 0.6, 0.3} and t = 0.5 the pairs mix evenly to outer 0.4 and inner 0.2.
  if (wave.size() >= 4) {
    auto [j, k] = neighbours_at(t, wave.size() / 2, f);
    return {(1 - f) * wave[2 * j] + f * wave[2 * k],
            (1 - f) * wave[2 * j + 1] + f * wave[2 * k + 1]};
  }
  if (!peaks.empty()) {
    auto [j, k] = neighbours_at(t, peaks.size(), f);
    // Peaks have one value per place, so the inner bar is derived as 55 percent of the outer.
    float v = (1 - f) * peaks[j] + f * peaks[k];
    return {v, 0.55f * v};
  }
  return {0.04f, 0.02f};
}

std::string failed_take_label(std::string_view failure) {
  // Looks for this word anywhere in the reason, with its capital letter; other reasons are shown
  // as they came.
  if (failure.find("Stopped") != std::string_view::npos)
    return "This take didn\u2019t come through.";
  return std::string(failure);
}

// Returns the part to play, or nothing when the gesture asks for none. A drag edits the region as
// it moves, but playback waits until it is let go.
std::optional<std::pair<float, float>> waveform_reaction(EditorUiState& ui,
                                                         const std::string& clip_id,
                                                         const WaveformGesture& g) {
  std::optional<std::pair<float, float>> play;
  // One drag is remembered for all takes, with its clip id, so another row's gesture can't alter
  // this take's region.
  if (g.drag_started && g.p) ui.region_drag = std::pair{clip_id, *g.p};
  if (g.dragged && g.p && ui.region_drag && ui.region_drag->first == clip_id) {
    float s = ui.region_drag->second;
    // Sorted, so dragging to the left works too: pressed at 0.6 and now at 0.2 gives 0.2 to 0.6.
    ui.take_regions[clip_id] = {std::min(s, *g.p), std::max(s, *g.p)};
  }
  if (g.drag_stopped) {
    // Cleared whichever take it belonged to, so no old starting point is left for the next drag.
    auto held = std::exchange(ui.region_drag, std::nullopt);
    if (held && held->first == clip_id) {
      auto it = ui.take_regions.find(clip_id);
      // More than 1 percent of the take counts as a region. On a strip 400 wide that is over 4
      // points.
      if (it != ui.take_regions.end() && it->second.second - it->second.first > 0.01f) {
        play = it->second;
      } else {  // too short to be a region: a click where it was let go
        ui.take_regions.erase(clip_id);
        if (g.p) play = std::pair{*g.p, 1.0f};
      }
    }
  }
  if (g.clicked && g.p) {
    auto it = ui.take_regions.find(clip_id);
    // With a region from 0.2 to 0.5, a click at 0.3 plays that region from its start. A click at
    // 0.7 removes it and plays from 0.7 to the end.
    if (it != ui.take_regions.end() && it->second.first <= *g.p && *g.p <= it->second.second) {
      play = it->second;
    } else {
      ui.take_regions.erase(clip_id);
      play = std::pair{*g.p, 1.0f};
    }
  }
  return play;
}

// Adding and Added count as well, so a take stays playable while and after it is put into the
// project. The id is required because regions and requests are looked up by it.
bool take_arrived(const Take& take) {
  auto kind = take.status.kind;
  return !take.clip_id.empty() &&
         (kind == TakeStatus::Ready || kind == TakeStatus::Adding || kind == TakeStatus::Added);
}

void take_preview_row(gui::Context& gui, EditorUiState& ui, ChannelEditor& editor,
                      const PreviewRowInputs& in) {
  // Worked out before the button runs, so a click changes the number's colour in the next frame.
  RowState s = row_state(in, *editor.shared());
  play_button(gui, ui, editor, in, s);
  ImGui::SameLine();
  take_number(gui, in, s.selected);
  ImGui::SameLine();
  // 66 points are kept free at the right for the spinner or the tick, so the strip's width doesn't
  // depend on the take's status: 500 available gives 434. It never gets narrower than 60.
  float width = std::max(ImGui::GetContentRegionAvail().x - 66.0f, 60.0f);
  if (in.take && in.take->status.kind == TakeStatus::Failed)
    failed_body(gui, in.take->status.reason, width);
  else
    waveform_body(gui, ui, editor, in, s, width);
  if (in.take && in.take->status.kind == TakeStatus::Adding) {
    ImGui::SameLine();
    gui::RectF rect = gui::allocate({30, 30});
    spinner(gui, look::kDimText, rect.center(), 6.5f);
  } else if (s.playable && in.take->status.kind == TakeStatus::Added) {
    // The condition reads in.take without a null check, since s.playable is true only when there
    // is a take.
    ImGui::SameLine();
    icon_button(gui, "\u2713", "In your project", false, false);
  }
}

}  // namespace quenlo
