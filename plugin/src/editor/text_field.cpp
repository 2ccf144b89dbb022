/*
 * Runs a wrapping text field that grows with its text up to a row limit and then scrolls. Each
 * pass applies the frame's events to the caller's string, lays the result out, lets the pointer
 * move the caret or the focus, and paints. What must survive between passes sits in a FieldMemory
 * found by ImGui id, so focusing or querying a field has to happen in the same id scope as drawing
 * it. The height used in a pass is the one measured in the pass before, and a repaint is requested
 * when it no longer fits.
 */
#include "editor/text_field.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "editor/widgets.h"
#include "gui/interact.h"
#include "gui/panels.h"
#include "gui/text_events.h"
#include "gui/text_painter.h"
#include "input/field_filters.h"
#include "text/rtl_caret.h"
#include "text/text_edit.h"

namespace quenlo {
namespace {

// The margin between the field's edge and its text: 3 above and below, so the height cap is
// rows of text plus 6.
constexpr float kMarginX = 4.0f;
constexpr float kMarginY = 3.0f;
constexpr float kCaretWidth = 1.5f;
constexpr ImU32 kSelection = IM_COL32(232, 47, 154, 110);  // accent, translucent

struct FieldMemory {
  win::TextEditState edit;
  float content_height = 0.0f;   // measured in the last pass
  // Like left and right below, in screen coordinates. It keeps its last value while the field has
  // no caret to draw.
  std::optional<float> caret_x;  // where the caret was last drawn, from its laid-out rectangle
  float left = 0.0f;             // the text area as last drawn
  float right = 0.0f;
};

struct FieldLook {
  win::TextFormat text;
  win::TextFormat hint;
  float wrap = 0.0f;
};

std::shared_ptr<win::Galley> lay_out(gui::AtlasFontStore& fonts, const FieldLook& look,
                                     const win::ShownText& shown, std::string_view hint) {
  win::LayoutRequest req;
  req.wrap_width = look.wrap;
  if (shown.text.empty()) {
    req.text = std::string(hint);
    req.sections.push_back({0, req.text.size(), 0, look.hint});
  } else {
    req.text = shown.text;
    win::TextFormat composing = look.text;
    composing.underline = true;
    // The composition range is in bytes and is cut to the text, which also keeps the clamp's
    // bounds in order. In a text of 10 bytes, 4 to 7 gives plain, underlined and plain sections,
    // and 8 to 12 becomes 8 to 10. An empty range at 0 gives one plain section.
    size_t a = std::min(shown.composition_begin, shown.text.size());
    size_t b = std::clamp(shown.composition_end, a, shown.text.size());
    if (a > 0) req.sections.push_back({0, a, 0, look.text});
    if (b > a) req.sections.push_back({a, b, 0, composing});
    if (b < shown.text.size() || req.sections.empty())
      req.sections.push_back({b, shown.text.size(), 0, look.text});
  }
  return std::make_shared<win::Galley>(win::layout_text(req, fonts));
}

// Steps 1 and 2: the arrows swapped in right-to-left text, line breaks and Enter kept out.
std::vector<win::ToolkitEvent> field_events(gui::Context& gui, const FieldMemory& memory,
                                            const std::string& text, bool& enter, bool& escape) {
  std::vector<win::ToolkitEvent> events =
      gui::editing_events(gui.input().events, gui.read_clipboard);
  std::optional<size_t> caret;
  if (memory.edit.cursor) caret = memory.edit.cursor->primary.index;
  // Uses the caret from before this frame's events, since none of them has been applied yet.
  win::swap_arrows_in_rtl_text(caret, text, events);
  std::erase_if(
      events, [&enter](win::ToolkitEvent& e) { return !win::single_line_event_filter(e, enter); });
  for (const auto& e : events)
    if (const auto* k = std::get_if<win::KeyEvent>(&e))
      escape = escape || (k->key == win::Key::Escape && k->pressed);
  return events;
}

void pointer(gui::Context& gui, const gui::Response& r, unsigned id, FieldMemory& memory,
             const std::string& text, const win::Galley& galley, gui::Vec2 origin) {
  const ImGuiIO& io = ImGui::GetIO();
  win::Vec2 at{io.MousePos.x - origin.x, io.MousePos.y - origin.y};
  if (r.hovered && ImGui::IsMouseClicked(0)) {
    gui.focused_text_field = id;
    win::press_at(memory.edit, text, galley, at, io.KeyShift, ImGui::GetMouseClickedCount(0));
  } else if (r.pointer_down_on && ImGui::IsMouseDragging(0, 0.0f)) {
    // The zero threshold makes the drag count from the first pixel; ImGui's default would wait for
    // a longer movement.
    win::drag_to(memory.edit, galley, at);
  } else if (!r.hovered && ImGui::IsMouseClicked(0) && gui.focused_text_field == id) {
    // The id check matters when several fields share the frame: without it this field would clear
    // a focus that another one has just taken.
    gui.focused_text_field = 0;  // a click elsewhere ends editing
  }
  if (r.hovered) gui.set_cursor(gui::Cursor::Text);
}

// Paints the text, the selection and the caret; answers the caret in content coordinates.
std::optional<win::Rect> paint(std::shared_ptr<win::Galley>& galley, const win::ShownText& shown,
                               bool focused, gui::Vec2 origin) {
  std::optional<win::Rect> caret;
  if (focused && shown.cursor) {
    win::Cursor primary = win::from_ccursor(*galley, shown.cursor->primary);
    win::Cursor secondary = win::from_ccursor(*galley, shown.cursor->secondary);
    // The selection is put into the galley, not drawn directly, so this has to come before
    // paint_galley.
    win::paint_selection(galley, kSelection, secondary, primary, nullptr);
    caret = win::caret_rect(*galley, primary.pcursor);
  }
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  gui::paint_galley(painter, *galley, origin);
  if (caret) {
    // Only the drawn line is snapped to a whole pixel, for example 36.6 to 37; the returned
    // rectangle stays unrounded.
    float x = std::round(origin.x + caret->left);
    painter.AddLine(ImVec2(x, origin.y + caret->top), ImVec2(x, origin.y + caret->bottom),
                    gui::to_painter_color(look::kText), kCaretWidth);
  }
  return caret;
}

void draw_frame(gui::RectF rect, bool focused) {
  const ImGuiStyle& style = ImGui::GetStyle();
  ImDrawList& painter = *ImGui::GetWindowDrawList();
  ImVec2 a(rect.min.x, rect.min.y), b(rect.max.x, rect.max.y);
  painter.AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
  painter.AddRect(a, b, ImGui::GetColorU32(focused ? ImGuiCol_NavHighlight : ImGuiCol_Border),
                  style.FrameRounding, 0, 1.0f);
}

// Scrolls the field's area so the caret stays in view.
void follow_caret(const win::Rect& caret, float visible_height) {
  // The caret is measured from the text origin, one margin below the content's top. Adding two
  // margins therefore leaves one free under the caret: with 60 visible, no scroll and a caret from
  // 60 to 80, the bottom is 86 and the scroll becomes 26. Leaving the top as it is keeps the upper
  // margin in view.
  float top = caret.top, bottom = caret.bottom + 2 * kMarginY;
  float scroll = ImGui::GetScrollY();
  if (bottom > scroll + visible_height) ImGui::SetScrollY(bottom - visible_height);
  if (top < scroll) ImGui::SetScrollY(top);
}

}  // namespace

void focus_text_field(gui::Context& gui, std::string_view id, const std::string& text) {
  ImGuiID fid = ImGui::GetID(id.data(), id.data() + id.size());
  FieldMemory& memory = gui.memory<FieldMemory>(fid);
  // A field without a caret draws none, and a focus without a drawn caret is given up.
  if (!memory.edit.cursor) {
    // The index counts characters, not bytes, and puts the caret after the last one.
    win::CCursor end{win::char_count(text), true};
    memory.edit.cursor = win::CCursorRange{end, end};
  }
  gui.focused_text_field = fid;
}

TextFieldPlace text_field_place(gui::Context& gui, std::string_view id) {
  const FieldMemory& memory =
      gui.memory<FieldMemory>(ImGui::GetID(id.data(), id.data() + id.size()));
  TextFieldPlace place;
  // The index is the current one, while the caret's x and the edges date from the last pass that
  // drew them, so they can lag behind an edit.
  if (memory.edit.cursor) place.index = memory.edit.cursor->primary.index;
  place.caret_x = memory.caret_x;
  place.left = memory.left;
  place.right = memory.right;
  return place;
}

gui::Response wrapping_text_field(gui::Context& gui, std::string_view id, std::string& text,
                                  std::string_view hint, float font_size, int rows, bool char_limit,
                                  bool frame) {
  ImGuiID fid = ImGui::GetID(id.data(), id.data() + id.size());
  FieldMemory& memory = gui.memory<FieldMemory>(fid);
  gui::AtlasFontStore fonts(gui);
  win::FontId font = gui::font_id(font_size);
  float row_height = fonts.metrics(font).row_height;
  // At least one row: 3 rows of 20 give 66 with both margins.
  float cap = static_cast<float>(std::max(rows, 1)) * row_height + 2 * kMarginY;
  float width = std::max(ImGui::GetContentRegionAvail().x, 2 * kMarginX + 1);
  // Past the cap the field scrolls, and its scroll bar takes from the text's width.
  bool scrolls = memory.content_height > cap + 0.5f;
  float bar = scrolls ? ImGui::GetStyle().ScrollbarSize : 0.0f;
  FieldLook look{{font, gui::to_painter_color(look::kText)},
                 {font, gui::to_painter_color(look::kGrey)},
                 std::max(width - 2 * kMarginX - bar, 1.0f)};
  std::string before = text;

  bool focused = gui.focused_text_field == fid;
  bool enter = false, escape = false;
  if (focused) {
    std::vector<win::ToolkitEvent> events = field_events(gui, memory, text, enter, escape);
    win::TextEditOptions options;
    if (char_limit) options.char_limit = kTextFieldCharLimit;
    // Lays out the stored text without hint or composition, at the same wrap width as the painted
    // text, so that caret moves between rows follow the rows on screen.
    win::Layouter layouter = [&](const std::string& t) -> std::shared_ptr<const win::Galley> {
      return lay_out(fonts, look, win::ShownText{t, 0, 0, std::nullopt}, "");
    };
    win::EditOutput out = win::apply_edit_events(text, memory.edit, events, options, layouter);
    if (out.copied && gui.write_clipboard) gui.write_clipboard(*out.copied);
  }
  // Step 5: a line break that came in another way (an input method's commit) becomes a space.
  if (win::has_line_break(text)) text = win::replace_line_breaks(text);

  // Nothing is measured before the first pass, so the field starts 1 high. Zero would make
  // BeginChild take all the remaining height.
  float height = std::max(std::min(memory.content_height, cap), 1.0f);
  gui::RectF outer = gui::rect_from_size(
      {ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y}, {width, height});
  if (frame) draw_frame(outer, focused);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoNavInputs;
  if (!scrolls) flags |= ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  ImGui::BeginChild(fid, ImVec2(width, height), false, flags);
  ImVec2 top_left = ImGui::GetCursorScreenPos();
  // Inside the child the cursor position already includes the scroll offset, so text, caret and
  // pointer all move with it.
  gui::Vec2 origin{top_left.x + kMarginX, top_left.y + kMarginY};
  win::ShownText shown =
      focused ? win::shown_text(text, memory.edit) : win::ShownText{text, 0, 0, std::nullopt};
  std::shared_ptr<win::Galley> galley = lay_out(fonts, look, shown, hint);
  // Empty text still takes one full row.
  float content = std::max(galley->rect.bottom, row_height) + 2 * kMarginY;
  // Fills at least the visible height, so a click below the last line still reaches the field.
  gui::RectF area = gui::allocate({width - bar, std::max(content, height)});
  gui::Response r = gui::interact(gui, id, area, gui::Sense::ClickAndDrag, true);
  memory.left = area.min.x;
  memory.right = area.max.x;
  // Pointer positions must map to the stored text. With a hint or a composition on screen the
  // painted galley holds other characters, and a click on the hint would give an index into the
  // hint, so a plain layout is made for that case.
  auto plain_galley = shown.composition_end > shown.composition_begin || text.empty()
                          ? lay_out(fonts, look, win::ShownText{text, 0, 0, std::nullopt}, "")
                          : galley;
  pointer(gui, r, fid, memory, text, *plain_galley, origin);
  // The pointer may have just given or taken the focus or moved the caret, so both are read again
  // before painting.
  focused = gui.focused_text_field == fid;
  if (focused) shown = win::shown_text(text, memory.edit);
  if (std::optional<win::Rect> caret = paint(galley, shown, focused, origin)) {
    follow_caret(*caret, height);
    memory.caret_x = origin.x + caret->left;
    gui.text_caret = gui::RectF{{origin.x + caret->left, origin.y + caret->top},
                                {origin.x + caret->left, origin.y + caret->bottom}};
  }
  ImGui::EndChild();

  // Step 4: the height follows the content from the next pass.
  if (std::abs(std::min(content, cap) - std::min(memory.content_height, cap)) > 0.5f)
    gui.request_repaint();
  // Stored only after the comparison above, which needs the previous height.
  memory.content_height = content;
  // Enter and Escape end editing after the paint, so their events are applied first and the caller
  // sees has_focus false in this same pass.
  if ((enter || escape) && gui.focused_text_field == fid) gui.focused_text_field = 0;
  if (focused && gui.focused_text_field != fid) gui.text_caret.reset();  // editing ended

  // The response was made for the whole scrolled content; the caller gets the visible frame
  // instead.
  r.rect = outer;
  // Compares with the copy taken before the events, so replaced line breaks count as a change and
  // edits that cancel out do not.
  r.changed = text != before;
  r.has_focus = gui.focused_text_field == fid;
  return r;
}

}  // namespace quenlo
