#include "editor/editor_view.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "appkit/view.h"
#include "framework/task_queue.h"
#include "lib/editor_object.h"
#include "mac/editor_spawn.h"

namespace quenlo {

void constrain_view_rect(vst3::ViewRect& rect) {
  auto clamp_side = [](vst3::int32 v, uint32_t lo, uint32_t hi) {
    return std::clamp(v, static_cast<vst3::int32>(lo), static_cast<vst3::int32>(hi));
  };
  rect.right = rect.left + clamp_side(rect.width(), kMinWindowSize.width, kMaxWindowSize.width);
  rect.bottom = rect.top + clamp_side(rect.height(), kMinWindowSize.height, kMaxWindowSize.height);
}

namespace {

class EditorView final : public vst3::IPlugView, public vst3::IPlugViewContentScaleSupport {
 public:
  explicit EditorView(ChannelEditor& editor) : editor_(editor) {}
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
    return is_ns_view(type) ? vst3::kResultTrue : vst3::kResultFalse;
  }

  vst3::tresult attached(void* parent, vst3::FIDString type) override {
    if (parent == nullptr || !is_ns_view(type) || window_) return vst3::kResultFalse;
    EditorWindowState& state = *editor_.window();
    WindowSize size = state.size();
    shell::EditorWindowSpec spec;
    spec.size = {static_cast<float>(size.width), static_cast<float>(size.height)};
    spec.scale = scale_.value_or(1.0f);
    spec.callbacks.build = [this](gui::Context& gui) { editor_.build(gui); };
    spec.callbacks.update = [this](gui::Context& gui) { editor_.update(gui); };
    spec.after_tick = [this] { after_tick(); };
    // On this platform the host's parent is an NSView of the AppKit it shares with us.
    auto window = mac::editor_spawn(*static_cast<appkit::View*>(parent), std::move(spec));
    if (!window) return vst3::kResultFalse;
    window_ = std::move(*window);
    state.open = true;
    return vst3::kResultOk;
  }

  vst3::tresult removed() override {
    editor_.window()->open = false;
    window_.reset();
    return vst3::kResultOk;
  }

  vst3::tresult onWheel(float) override { return vst3::kResultFalse; }
  vst3::tresult onKeyDown(vst3::char16, vst3::int16, vst3::int16) override {
    return vst3::kResultFalse;
  }
  vst3::tresult onKeyUp(vst3::char16, vst3::int16, vst3::int16) override {
    return vst3::kResultFalse;
  }

  vst3::tresult getSize(vst3::ViewRect* rect) override {
    if (rect == nullptr) return vst3::kInvalidArgument;
    WindowSize size = editor_.window()->size();
    *rect = {0, 0, static_cast<vst3::int32>(size.width), static_cast<vst3::int32>(size.height)};
    return vst3::kResultOk;
  }

  vst3::tresult onSize(vst3::ViewRect* rect) override {
    if (rect == nullptr) return vst3::kInvalidArgument;
    vst3::ViewRect r = *rect;
    constrain_view_rect(r);
    WindowSize size{static_cast<uint32_t>(r.width()), static_cast<uint32_t>(r.height())};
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
    constrain_view_rect(*rect);
    return vst3::kResultTrue;
  }

  // Taken only while the window is closed; a scale that is not a positive number is refused.
  vst3::tresult setContentScaleFactor(float factor) override {
    if (window_ || !std::isfinite(factor) || factor <= 0.0f) return vst3::kResultFalse;
    scale_ = factor;
    return vst3::kResultOk;
  }

 private:
  static bool is_ns_view(vst3::FIDString type) {
    return type != nullptr && std::strcmp(type, vst3::kPlatformTypeNSView) == 0;
  }

  // The editor stored a requested size (the resize grip): ask the host, which answers with
  // onSize; a host without a frame gets the new size directly.
  void after_tick() {
    fw::main_task_queue().run_pending();
    EditorWindowState& state = *editor_.window();
    std::optional<WindowSize> wanted = state.requested_size();
    if (!wanted) return;
    state.set_requested_size(std::nullopt);
    vst3::ViewRect rect{0, 0, static_cast<vst3::int32>(wanted->width),
                        static_cast<vst3::int32>(wanted->height)};
    if (frame_ == nullptr || frame_->resizeView(this, &rect) != vst3::kResultOk) onSize(&rect);
  }

  ChannelEditor& editor_;
  std::unique_ptr<shell::EditorWindowHandle> window_;
  vst3::IPlugFrame* frame_ = nullptr;
  std::optional<float> scale_;
  std::atomic<vst3::uint32> refs_{1};
};

}  // namespace

vst3::IPlugView* create_editor_view(ChannelEditor& editor) {
  return new EditorView(editor);
}

}  // namespace quenlo
