#pragma once
// One plug-in window's drawing, apart from any platform: its OpenGL surface, its toolkit context
// with the painter, and the frame tick. The platform part (AppKit views, or another platform's
// window) makes one, feeds it input events, calls tick() from its frame timer and shows the
// cursor it asks for. Main thread only.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/context.h"
#include "gui/gui_types.h"
#include "platform/clock.h"

namespace quenlo::shell {

class GlSurface;
struct X11Target;

struct GuiCallbacks {
  std::function<void(gui::Context&)> build;   // once, when the window opens
  std::function<void(gui::Context&)> update;  // every pass
};

class GuiWindow {
 public:
  // Makes the surface, the toolkit context and the painter, then runs `build`. With an X11
  // window every frame is also shown on it.
  static std::expected<std::unique_ptr<GuiWindow>, std::string> open(
      gui::Vec2 size, float scale, const Clock& clock, GuiCallbacks callbacks,
      const X11Target* on_window = nullptr);
  ~GuiWindow();
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;

  gui::Context& context() { return *context_; }
  void push_event(gui::InputEvent event) { context_->push_event(std::move(event)); }

  // One tick of the frame timer: a pass and a painted frame when one is due (input waits, or the
  // editor asked for one by now). Does nothing while a tick is running (a frame that spins the
  // run loop never nests another). Answers whether a frame was drawn.
  bool tick();
  // The window's new size in points and its backing scale; takes effect at the next frame.
  void resize(gui::Vec2 size, float scale);
  gui::Vec2 size() const { return size_; }
  float scale() const { return scale_; }

  // The native window went away with the host's: frames are no longer shown on it.
  void window_gone();

  // The colour the framebuffer is cleared to before each frame (the panel fill by default).
  void set_ground(gui::Color32 ground) { ground_ = ground; }

  uint64_t frames_drawn() const { return frames_drawn_; }
  bool busy() const { return busy_; }
  // The last frame drawn, at pixel size; none before the first frame.
  std::optional<gui::RgbaImage> read_frame();
  // Test rigs that read few frames leave the rasterising of each frame until read_frame asks
  // for it (software OpenGL makes it most of a frame's cost); the passes run as always.
  void paint_only_when_read(bool lazy) { paint_when_read_ = lazy; }
  // Called after each pass with the cursor it asked for.
  std::function<void(gui::Cursor)> on_cursor;

 private:
  GuiWindow(const Clock& clock, GuiCallbacks callbacks);
  bool start_painter();
  void paint();
  gui::TextureHandle load_texture(const gui::RgbaImage& image);
  std::unique_ptr<GlSurface> surface_;
  std::unique_ptr<gui::Context> context_;
  GuiCallbacks callbacks_;
  gui::Vec2 size_;
  float scale_ = 1.0f;
  gui::Color32 ground_{15, 15, 17, 255};
  bool painter_ready_ = false;
  void* font_texture_ = nullptr;
  std::vector<unsigned> textures_;
  bool busy_ = false;
  bool first_frame_ = true;
  bool resized_ = false;
  bool paint_when_read_ = false;
  bool unpainted_ = false;  // the last pass's drawing waits for read_frame
  uint64_t frames_drawn_ = 0;
};

}  // namespace quenlo::shell
