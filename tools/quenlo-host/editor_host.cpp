/*
 * Opens a plug-in's editor in an appkit window, plays the host's part towards it and collects the
 * frames it draws. EditorHost::open() attaches the view and notes the opening time, from which
 * run_ticks() later works out how long to run the loop. Pointer and wheel events go through the
 * window in its own coordinates, while pictures and frame counts are read from the OpenGL view
 * found below the plug-in's view. save_editor_frames() combines these: it runs one tick at a time
 * and writes a PNG when the frame count has changed.
 */
#include "editor_host.h"

#include <fmt/format.h>

#include <filesystem>

#include "shell/png_file.h"
#include "vst3host/ptr.h"

namespace quenlo::host {

using namespace vst3;

// The host's side of a view's frame: a resize request is granted at once, as a DAW does.
class HostFrame final : public vst3host::RefCounted<IPlugFrame> {
 public:
  explicit HostFrame(appkit::Window& window) : window_(window) {}
  tresult resizeView(IPlugView* view, ViewRect* rect) override {
    if (view == nullptr || rect == nullptr) return kInvalidArgument;
    // Copied before checkSizeConstraint, which may adjust the rect, so the list keeps the size as
    // asked, including requests that are then refused.
    requests.push_back(*rect);
    if (view->checkSizeConstraint(rect) != kResultTrue) return kResultFalse;
    // The window takes the new size before the view hears of it through onSize; its origin stays
    // where it was.
    appkit::Rect frame = window_.frame();
    frame.size = {static_cast<double>(rect->width()), static_cast<double>(rect->height())};
    window_.set_frame(frame);
    return view->onSize(rect);
  }
  std::vector<ViewRect> requests;

 private:
  appkit::Window& window_;
};

std::expected<std::unique_ptr<EditorHost>, std::string> EditorHost::open(
    Instance& instance, std::optional<float> scale) {
  // Owned from the start, so an early return below runs the destructor, which therefore has to
  // cope with a missing view, frame or window.
  std::unique_ptr<EditorHost> host(new EditorHost());
  host->view_ = instance.controller().createView(kEditorViewType);
  if (host->view_ == nullptr) return std::unexpected("The plug-in offers no editor view.");
  if (host->view_->isPlatformTypeSupported(kPlatformTypeNSView) != kResultTrue)
    return std::unexpected("The editor view doesn't take an NSView parent.");
  // Offered before getSize, so a view that scales its size can report the scaled one for the
  // window. A view without the interface is opened unscaled.
  if (scale) {
    auto support = vst3host::query<IPlugViewContentScaleSupport>(host->view_);
    if (support) support->setContentScaleFactor(*scale);
  }
  ViewRect size{};
  host->view_->getSize(&size);
  host->window_ = appkit::app().make_window(
      appkit::make_rect(100, 100, size.width(), size.height()), "Lyvo Quenlo - Stereo In");
  host->window_->set_content_view(appkit::make_view(appkit::objc_get_class("NSView"), {}));
  // Set before attached(), so the view already has a frame if it asks for a resize while
  // attaching. The destructor releases this reference.
  host->frame_ = new HostFrame(*host->window_);
  host->view_->setFrame(host->frame_);
  if (host->view_->attached(host->window_->content_view().get(), kPlatformTypeNSView) != kResultOk)
    return std::unexpected("The editor view refused to attach.");
  host->window_->make_key_and_order_front();
  host->opened_at_ = appkit::app().run_loop().now();
  return host;
}

// The view goes first, while its parent and frame still exist. The frame holds a plain reference
// to the window, so the window is closed last.
EditorHost::~EditorHost() {
  if (view_ != nullptr) {
    view_->removed();
    view_->setFrame(nullptr);
    view_->release();
  }
  if (frame_ != nullptr) frame_->release();
  if (window_) appkit::app().close_window(*window_);
}

appkit::View* EditorHost::plugin_view() const {
  const auto& subs = window_->content_view()->subviews();
  return subs.empty() ? nullptr : subs.front().get();
}

// Looks at the direct children of the plug-in's view and no deeper.
appkit::View* EditorHost::drawing_view() const {
  appkit::View* plugin = plugin_view();
  if (plugin == nullptr) return nullptr;
  for (const auto& sub : plugin->subviews())
    if (appkit::is_kind_of(*sub, "NSOpenGLView")) return sub.get();
  return nullptr;
}

// Zero can mean that there is no OpenGL view as well as that nothing has been presented yet.
uint64_t EditorHost::presented_frames() const {
  appkit::View* gl = drawing_view();
  return gl != nullptr ? gl->presented_frames : 0;
}

std::optional<appkit::Bitmap> EditorHost::picture() const {
  appkit::View* gl = drawing_view();
  if (gl == nullptr || !gl->contents) return std::nullopt;
  return gl->contents();
}

const std::vector<ViewRect>& EditorHost::resize_requests() const {
  return frame_->requests;
}

// ticks_run_ carries on between calls: run_ticks(2) followed by run_ticks(1) ends at 14, 29 and 44
// ms after the opening. Counting from opened_at_ keeps rounding or late ticks from adding up.
void EditorHost::run_ticks(int ticks) {
  // Tick k ends 14 ms into the k-th period after the opening, so each fires the frame timer
  // once (its first fire is due at once when the window opens).
  appkit::RunLoop& loop = appkit::app().run_loop();
  for (int i = 0; i < ticks; ++i, ++ticks_run_) {
    MonoTime until = opened_at_ + std::chrono::milliseconds(15 * ticks_run_ + 14);
    // If the clock is already past the deadline, the loop isn't run, but the tick still counts.
    if (until > loop.now()) loop.run_for(until - loop.now());
  }
}

void EditorHost::mouse(appkit::EventType type, double x, double y, uint64_t modifiers) {
  appkit::View* plugin = plugin_view();
  if (plugin == nullptr) return;
  appkit::Event e;
  e.type = type;
  e.location_in_window = plugin->convert_to_window({x, y});
  e.modifier_flags = modifiers;
  // Seconds on the run loop's own clock, so event times agree with the ticks.
  e.timestamp =
      std::chrono::duration<double>(appkit::app().run_loop().now().time_since_epoch()).count();
  window_->send_event(e);
}

void EditorHost::scroll(double x, double y, double points) {
  appkit::View* plugin = plugin_view();
  if (plugin == nullptr) return;
  mouse(appkit::EventType::MouseMoved, x, y);  // the wheel turns what is under the pointer
  appkit::Event e;
  e.type = appkit::EventType::ScrollWheel;
  e.location_in_window = plugin->convert_to_window({x, y});
  // The sign flips because a positive `points` moves the content up: 30 points are sent as a delta
  // of -30.
  e.scrolling_delta_y = -points;
  e.has_precise_scrolling_deltas = true;
  e.timestamp =
      std::chrono::duration<double>(appkit::app().run_loop().now().time_since_epoch()).count();
  window_->send_event(e);
}

std::expected<std::vector<std::string>, std::string> save_editor_frames(Instance& instance,
                                                                        int ticks,
                                                                        const std::string& folder,
                                                                        double scroll) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(fmt::format("Couldn't make the folder {}.", folder));
  auto host = EditorHost::open(instance);
  if (!host) return std::unexpected(host.error());
  std::vector<std::string> written;
  uint64_t seen = 0;
  for (int i = 0; i < ticks; ++i) {
    appkit::View* view = (*host)->plugin_view();
    // At i == 10 ten ticks (0 to 9) have run; the pointer leaves ten ticks later. With ten ticks
    // or fewer the wheel is never turned.
    if (view != nullptr && scroll != 0.0 && (i == 10 || i == 20)) {
      double x = view->frame().size.width / 2, y = view->frame().size.height / 2;
      if (i == 10)
        (*host)->scroll(x, y, scroll);
      else  // the pointer leaves once the list moved, so no hover text covers it
        (*host)->mouse(appkit::EventType::MouseExited, x, y);
    }
    (*host)->run_ticks(1);
    if ((*host)->presented_frames() == seen) continue;
    // Noted before the picture is fetched, so a frame without one is skipped and not tried again.
    // Several frames presented within one tick yield one file.
    seen = (*host)->presented_frames();
    auto picture = (*host)->picture();
    if (!picture) continue;
    // Numbered by files written, not by ticks, so the names run from frame-001 without gaps.
    std::string path = fmt::format("{}/frame-{:03}.png", folder, written.size() + 1);
    gui::RgbaImage image{picture->width, picture->height, std::move(picture->rgba)};
    if (!shell::write_png(path, image))
      return std::unexpected(fmt::format("Couldn't write {}.", path));
    written.push_back(path);
  }
  return written;
}

}  // namespace quenlo::host
