#include "editor/editor_view.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "appkit/view.h"
#include "base/log.h"
#include "editor/host_run_loop.h"
#include "editor/keyboard_upkeep.h"
#include "framework/task_queue.h"
#include "lib/editor_object.h"
#include "mac/editor_spawn.h"
#include "mac/host_key_routing.h"
#include "vst3host/ptr.h"
#include "x11/editor_spawn.h"

namespace quenlo {

void constrain_view_rect(vst3::ViewRect& rect) {
  auto clamp_side = [](vst3::int32 v, uint32_t lo, uint32_t hi) {
    return std::clamp(v, static_cast<vst3::int32>(lo), static_cast<vst3::int32>(hi));
  };
  rect.set_size(clamp_side(rect.width(), kMinWindowSize.width, kMaxWindowSize.width),
                clamp_side(rect.height(), kMinWindowSize.height, kMaxWindowSize.height));
}

namespace {

// Twice the densest display a host reports today, with room to spare.
constexpr float MAX_CONTENT_SCALE = 8.0f;

class EditorView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
 public:
  EditorView(ChannelEditor& editor, vst3::FUnknown* owner) : owner_(owner), editor_(editor) {
    if (owner != nullptr) owner->addRef();
  }
  // A host that lets go of the view without removing it first still closes the window.
  ~EditorView() {
    if (window_) removed();
  }

  vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override {
    if (obj == nullptr) return vst3::kInvalidArgument;
    *obj = nullptr;
    if (vst3::uid_equal(iid, vst3::FUnknown::kIid) || vst3::uid_equal(iid, vst3::IPlugView::kIid))
      *obj = static_cast<vst3::IPlugView*>(this);
    else if (vst3::uid_equal(iid, vst3::IPlugViewContentScaleSupport::kIid))
      *obj = static_cast<vst3::IPlugViewContentScaleSupport*>(this);
    if (*obj == nullptr) return vst3::kNoInterface;
    addRef();
    return vst3::kResultOk;
  }
  vst3::uint32 addRef() override { return refs_.fetch_add(1) + 1; }
  vst3::uint32 release() override {
    vst3::uint32 left = refs_.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
  }

  vst3::tresult isPlatformTypeSupported(vst3::FIDString type) override {
    if (is_type(type, vst3::kPlatformTypeX11EmbedWindowID)) {
      x11_host_ = true;
      return vst3::kResultTrue;
    }
    return is_type(type, vst3::kPlatformTypeNSView) ? vst3::kResultTrue : vst3::kResultFalse;
  }

  vst3::tresult attached(void* parent, vst3::FIDString type) override {
    if (parent == nullptr || window_) return vst3::kResultFalse;
    bool on_x11 = is_type(type, vst3::kPlatformTypeX11EmbedWindowID);
    if (!on_x11 && !is_type(type, vst3::kPlatformTypeNSView)) return vst3::kResultFalse;
    EditorWindowState& state = *editor_.window();
    WindowSize size = state.size();
    shell::EditorWindowSpec spec{
        .seams = editor_.seams(),
        .size = {static_cast<float>(size.width), static_cast<float>(size.height)},
        .scale = scale_.value_or(1.0f),
        .callbacks = {.build = [this](gui::Context& gui) { editor_.build(gui); },
                      .update = [this](gui::Context& gui) { editor_.update(gui); }},
        .after_tick = [this] { after_tick(); }};
    if (on_x11) {
      auto window = open_on_x11(reinterpret_cast<uintptr_t>(parent), std::move(spec));
      if (!window) return vst3::kResultFalse;
      window_ = std::move(window);
      x11_host_ = true;
    } else {
      // On this platform the host's parent is an NSView of the AppKit it shares with us.
      auto window = mac::editor_spawn(*static_cast<appkit::View*>(parent), std::move(spec));
      if (!window) return vst3::kResultFalse;
      window_ = std::move(*window);
    }
    state.open = true;
    return vst3::kResultOk;
  }

  vst3::tresult removed() override {
    editor_.window()->open = false;
    window_.reset();
    if (editor_.shared()) forget_closed_window_field(*editor_.shared());
    return vst3::kResultOk;
  }

  vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
  vst3::tresult onKeyDown(vst3::char16 key, vst3::int16 key_code, vst3::int16 modifiers) override {
    return host_key(key, key_code, modifiers, true);
  }
  vst3::tresult onKeyUp(vst3::char16 key, vst3::int16 key_code, vst3::int16 modifiers) override {
    return host_key(key, key_code, modifiers, false);
  }

  vst3::tresult getSize(vst3::ViewRect* rect) override {
    if (rect == nullptr) return vst3::kInvalidArgument;
    *rect = to_rect(editor_.window()->size());
    return vst3::kResultOk;
  }

  vst3::tresult onSize(vst3::ViewRect* rect) override {
    if (rect == nullptr) return vst3::kInvalidArgument;
    vst3::ViewRect r = *rect;
    WindowSize size = from_rect(r);
    editor_.window()->set_size(size);
    if (window_) window_->resize({static_cast<float>(size.width), static_cast<float>(size.height)});
    return vst3::kResultOk;
  }

  vst3::tresult onFocus(vst3::TBool) override { return vst3::kResultOk; }
  vst3::tresult setFrame(vst3::IPlugFrame* frame) override {
    frame_ = frame;
    return vst3::kResultOk;
  }
  vst3::tresult canResize() override { return vst3::kResultTrue; }
  vst3::tresult checkSizeConstraint(vst3::ViewRect* rect) override {
    if (rect == nullptr) return vst3::kInvalidArgument;
    vst3::ViewRect allowed = to_rect(from_rect(*rect));
    rect->set_size(allowed.width(), allowed.height());
    return vst3::kResultTrue;
  }

  // Taken only while the window is closed; a scale that is not a positive number is refused, and
  // so is one past any display's, as the window's pixels grow with its square.
  vst3::tresult setContentScaleFactor(float factor) override {
    if (window_ || !std::isfinite(factor) || factor <= 0.0f || factor > MAX_CONTENT_SCALE)
      return vst3::kResultFalse;
    scale_ = factor;
    return vst3::kResultOk;
  }

 private:
  static bool is_type(vst3::FIDString type, const char* wanted) {
    return type != nullptr && std::strcmp(type, wanted) == 0;
  }

  // X11 hosts speak of the view's rectangle in pixels, the AppKit ones in points; the editor
  // keeps its size in points. A host that asked for an X11 parent is taken as an X11 host from
  // then on, as it asks before it sizes its window.
  float rect_scale() const { return x11_host_ ? scale_.value_or(1.0f) : 1.0f; }
  // To the nearest whole number inside int32's range (any scale may meet any pixel count).
  static vst3::int32 whole(float x) {
    constexpr float TOP = 2147483520.0f;  // the largest float below 2^31
    return static_cast<vst3::int32>(std::lround(std::clamp(x, -TOP, TOP)));
  }
  vst3::ViewRect to_rect(WindowSize size) const {
    auto px = [this](uint32_t points) { return whole(static_cast<float>(points) * rect_scale()); };
    return {0, 0, px(size.width), px(size.height)};
  }
  WindowSize from_rect(vst3::ViewRect r) const {
    auto points = [this](vst3::int32 pixels) {
      return whole(static_cast<float>(pixels) / rect_scale());
    };
    vst3::ViewRect in_points{0, 0, points(r.width()), points(r.height())};
    constrain_view_rect(in_points);
    return {static_cast<uint32_t>(in_points.width()), static_cast<uint32_t>(in_points.height())};
  }

  // Linux hosts offer their run loop through the frame they set before attaching.
  std::unique_ptr<shell::EditorWindowHandle> open_on_x11(uintptr_t parent,
                                                         shell::EditorWindowSpec spec) {
    auto loop = vst3host::query<vst3::Linux::IRunLoop>(frame_);
    if (!loop) {
      log_line(
          editor_.log_env(),
          "plugin window: the host offers no run loop through its frame; the editor stays closed");
      return nullptr;
    }
    auto window = x11::editor_spawn(parent, host_run_loop(*loop), std::move(spec));
    if (!window) {
      log_line(editor_.log_env(), "plugin window: the X11 window couldn't open: " + window.error());
      return nullptr;
    }
    return std::move(*window);
  }

  // The object lock is held only to copy the shared record, so a key never makes the audio
  // thread skip a block while it is routed.
  vst3::tresult host_key(vst3::char16 key, vst3::int16 key_code, vst3::int16 modifiers, bool down) {
    std::shared_ptr<PluginShared> shared;
    if (fw::ObjectLock* lock = editor_.object_lock()) {
      std::lock_guard held(*lock);
      shared = editor_.shared();
    } else {
      shared = editor_.shared();
    }
    if (!shared) return vst3::kResultFalse;
    return mac::route_host_key(shared->host_keys, static_cast<char16_t>(key), key_code, modifiers,
                               down, editor_.engine()->engine.deps.seams.env)
               ? vst3::kResultOk
               : vst3::kResultFalse;
  }

  // The editor stored a requested size (the resize grip): ask the host, which answers with
  // onSize; a host without a frame gets the new size directly.
  void after_tick() {
    // The host may remove and let go of the view inside a call made here (the resize request, or
    // a task that reaches it): the view stays until this returns.
    addRef();
    vst3host::Ptr<vst3::IPlugView> keep(this);
    fw::main_task_queue().run_pending();
    EditorWindowState& state = *editor_.window();
    std::optional<WindowSize> wanted = state.requested_size();
    if (!wanted) return;
    state.set_requested_size(std::nullopt);
    vst3::ViewRect rect = to_rect(*wanted);
    if (frame_ == nullptr || frame_->resizeView(this, &rect) != vst3::kResultOk) onSize(&rect);
  }

  // First, so it goes last: the editor lives as long as the object that keeps it.
  vst3host::Ptr<vst3::FUnknown> owner_;
  ChannelEditor& editor_;
  std::unique_ptr<shell::EditorWindowHandle> window_;
  vst3::IPlugFrame* frame_ = nullptr;
  std::optional<float> scale_;
  bool x11_host_ = false;
  std::atomic<vst3::uint32> refs_{1};
};

}  // namespace

vst3::IPlugView* create_editor_view(ChannelEditor& editor, vst3::FUnknown* owner) {
  return new EditorView(editor, owner);
}

}  // namespace quenlo
