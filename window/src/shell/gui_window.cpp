/*
 * Runs one window's frames: it decides when one is due, lets the editor build it through the
 * toolkit, and paints the result on a GlSurface. open() makes the surface, hands the toolkit its
 * size and texture loader, starts the painter and only then runs `build`, which may load textures.
 * Each tick() applies a waiting resize, refreshes the font texture, runs the pass and paints, or
 * leaves the painting to read_frame(). A Current object around each such stretch makes the GL and
 * ImGui contexts current, which paint() and load_texture() rely on.
 */
#include "shell/gui_window.h"

#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdint>

#include "shell/gl_surface.h"

namespace quenlo::shell {
namespace {

// Rounds to the nearest pixel and never below 1: 333 points at scale 1.5 are 499.5, so 500 pixels.
int pixels(float points, float scale) {
  return std::max(1, static_cast<int>(std::lround(points * scale)));
}

// Makes the window's GL context and toolkit context current for a scope, and lets go after.
class Current {
 public:
  // The ImGui context is switched even when the GL one fails, so the destructor can undo both in
  // any case; callers check ok() before GL work.
  Current(GlSurface& surface, gui::Context& context)
      : surface_(surface), previous_(ImGui::GetCurrentContext()) {
    ok_ = surface_.make_current();
    ImGui::SetCurrentContext(context.imgui());
  }
  // Leaves no GL context current instead of restoring an earlier one. Scopes therefore must not be
  // nested: the end of the inner one would take the context from the outer.
  ~Current() {
    surface_.release_current();
    ImGui::SetCurrentContext(previous_);
  }
  bool ok() const { return ok_; }

 private:
  GlSurface& surface_;
  ImGuiContext* previous_;
  bool ok_ = false;
};

}  // namespace

GuiWindow::GuiWindow(const Clock& clock, GuiCallbacks callbacks)
    : context_(std::make_unique<gui::Context>(clock)), callbacks_(std::move(callbacks)) {}

std::expected<std::unique_ptr<GuiWindow>, std::string> GuiWindow::open(gui::Vec2 size, float scale,
                                                                       const Clock& clock,
                                                                       GuiCallbacks callbacks,
                                                                       const X11Target* on_window) {
  std::unique_ptr<GuiWindow> window(new GuiWindow(clock, std::move(callbacks)));
  window->size_ = size;
  window->scale_ = scale > 0.0f ? scale : 1.0f;
  std::optional<X11Target> target;
  if (on_window != nullptr) target = *on_window;
  auto surface =
      GlSurface::create(pixels(size.x, window->scale_), pixels(size.y, window->scale_), target);
  if (!surface) return std::unexpected(surface.error());
  window->surface_ = std::move(*surface);
  window->context_->set_screen(size, window->scale_);
  // The raw pointer stays valid as long as the loader does, because the window owns the context
  // and resets it in its own destructor.
  window->context_->set_texture_loader(
      [raw = window.get()](const gui::RgbaImage& image) { return raw->load_texture(image); });
  if (!window->start_painter()) return std::unexpected("The OpenGL painter couldn't start.");
  if (window->callbacks_.build) {
    Current current(*window->surface_, *window->context_);
    window->callbacks_.build(*window->context_);
  }
  return window;
}

// Has a scope of its own, which ends before open() starts the one for `build`. If it fails,
// painter_ready_ stays false and the destructor skips the painter's shutdown.
bool GuiWindow::start_painter() {
  Current current(*surface_, *context_);
  if (!current.ok()) return false;
  std::string glsl = glsl_version_for(surface_->shading_language_version());
  painter_ready_ = ImGui_ImplOpenGL3_Init(glsl.c_str());
  return painter_ready_;
}

// Textures and painter need the GL context, so they go while the surface still exists. The shared
// font texture isn't in textures_ and stays for other windows.
GuiWindow::~GuiWindow() {
  if (surface_ && painter_ready_) {
    Current current(*surface_, *context_);
    for (unsigned t : textures_) surface_->delete_texture(t);
    ImGui_ImplOpenGL3_Shutdown();
  }
  context_.reset();
  surface_.reset();
}

gui::TextureHandle GuiWindow::load_texture(const gui::RgbaImage& image) {
  // Called from inside a pass or the build step, with the window's GL context current.
  unsigned t = surface_->create_texture(image.width, image.height, image.pixels.data());
  if (t == 0) return {};
  textures_.push_back(t);
  return gui::TextureHandle{t, {static_cast<float>(image.width), static_cast<float>(image.height)}};
}

void GuiWindow::window_gone() {
  surface_->drop_window();
}

// Only notes the new size, since the framebuffer can change only with the GL context current;
// tick() does that part.
void GuiWindow::resize(gui::Vec2 size, float scale) {
  if (scale <= 0.0f) scale = 1.0f;
  if (size == size_ && scale == scale_) return;
  size_ = size;
  scale_ = scale;
  resized_ = true;
  context_->set_screen(size, scale);
}

bool GuiWindow::tick() {
  if (busy_) return false;
  if (!first_frame_ && !resized_ && !context_->pass_due()) return false;
  // Clears busy_ on each way out of the tick, including the early return below and an exception.
  struct Busy {
    bool& flag;
    ~Busy() { flag = false; }
  } busy{busy_};
  busy_ = true;
  Current current(*surface_, *context_);
  // Returns before resized_ and first_frame_ are cleared, so the next tick tries again.
  if (!current.ok()) return false;
  if (resized_) surface_->resize(pixels(size_.x, scale_), pixels(size_.y, scale_));
  resized_ = false;
  first_frame_ = false;

  ImGuiIO& io = ImGui::GetIO();
  // The first one makes the painter's shaders (and a font texture of the toolkit's small atlas,
  // which the shared one below replaces).
  ImGui_ImplOpenGL3_NewFrame();
  // A texture that couldn't be made leaves font_texture_ null, so the next frame asks again.
  if (context_->prepare_fonts() || font_texture_ == nullptr) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    unsigned t = surface_->shared_texture(context_->atlas_id(), width, height, pixels,
                                          gui::cached_atlas_ids());
    font_texture_ = reinterpret_cast<void*>(static_cast<intptr_t>(t));
  }
  io.Fonts->SetTexID(font_texture_);  // atlases and their textures are shared by all windows

  context_->begin_pass();
  try {
    if (callbacks_.update) callbacks_.update(*context_);
  } catch (...) {
    // The editor guards its own frame; anything else ends this pass, and the next tick draws.
  }
  ImGui::ErrorCheckEndFrameRecover(nullptr);  // a pass cut short leaves windows open
  context_->end_pass();
  ImGui::Render();
  // When painting waits, the frame still counts as drawn, and a later pass replaces it if nobody
  // reads it.
  unpainted_ = paint_when_read_;
  if (!unpainted_) paint();
  ++frames_drawn_;
  if (on_cursor) on_cursor(context_->cursor());
  return true;
}

void GuiWindow::paint() {
  auto unit = [](uint8_t v) { return static_cast<float>(v) / 255.0f; };
  surface_->begin_frame(unit(ground_.r), unit(ground_.g), unit(ground_.b), unit(ground_.a));
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // Without a window, or when the swap fails, waits until GL has finished the frame.
  if (!surface_->present()) surface_->finish();
}

std::optional<gui::RgbaImage> GuiWindow::read_frame() {
  if (frames_drawn_ == 0) return std::nullopt;
  Current current(*surface_, *context_);
  if (!current.ok()) return std::nullopt;
  if (unpainted_) {  // the last pass's draw lists stay valid until the next pass starts
    paint();
    unpainted_ = false;
  }
  gui::RgbaImage image;
  // Taken from the surface and not from size_, which may already hold a new size that no tick has
  // applied.
  image.width = surface_->width();
  image.height = surface_->height();
  image.pixels = surface_->read_pixels();
  return image;
}

}  // namespace quenlo::shell
