#pragma once
// The window's OpenGL surface: a context of its own (OpenGL 3.2 core, through EGL) drawing into a
// framebuffer object of the window's pixel size. Without a native window EGL runs without a display
// server; on an X11 window (EGL's X11 platform) each finished frame is also copied onto the
// window's own surface and shown. Every window's context shares its textures with one context of
// its EGL display that is never current. Frames stay in the framebuffer, so they can be read back
// and saved. Main thread only.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quenlo::shell {

// An X11 window to show the frames on: the Xlib connection and the window's id.
struct X11Target {
  void* display = nullptr;
  unsigned long window = 0;
};

class GlSurface {
 public:
  static std::expected<std::unique_ptr<GlSurface>, std::string> create(
      int pixel_width, int pixel_height, std::optional<X11Target> target = std::nullopt);
  // The X visual an X11 window needs for the surfaces of this connection; none when EGL can't
  // draw on it (the reason in the error).
  static std::expected<unsigned long, std::string> x11_visual(void* x_display);
  ~GlSurface();
  GlSurface(const GlSurface&) = delete;
  GlSurface& operator=(const GlSurface&) = delete;

  bool make_current();
  void release_current();
  // The rest need the context current.
  bool resize(int pixel_width, int pixel_height);
  // Binds the framebuffer, sets the viewport and clears it to the colour.
  void begin_frame(float r, float g, float b, float a);
  void finish();
  // Copies the frame onto the native window and shows it; nothing without one.
  bool present();
  bool on_window() const { return window_surface_ != nullptr; }
  // The native window is gone: the surface on it goes, and the context works offscreen after.
  void drop_window();
  // RGBA, rows top to bottom.
  std::vector<uint8_t> read_pixels();
  int width() const { return width_; }
  int height() const { return height_; }
  // A texture that every window's context shares, made from the picture the first time `key`
  // asks for one (font atlases: uploading each only once keeps opening a window cheap), and
  // deleted by the first call that no longer lists its key among `live`.
  unsigned shared_texture(uint64_t key, int width, int height, const uint8_t* rgba,
                          const std::vector<uint64_t>& live);
  // An RGBA texture with linear filtering; 0 when it can't be made.
  unsigned create_texture(int width, int height, const uint8_t* rgba);
  void delete_texture(unsigned texture);
  // GL_SHADING_LANGUAGE_VERSION of the context.
  std::string shading_language_version();

  struct Api;
  struct Display;

 private:
  GlSurface() = default;
  bool make_framebuffer();
  void free_framebuffer();
  Display* display_ = nullptr;
  void* context_ = nullptr;
  void* window_surface_ = nullptr;
  unsigned framebuffer_ = 0;
  unsigned color_ = 0;
  unsigned depth_ = 0;
  int width_ = 0;
  int height_ = 0;
};

// The painter's shader version for a GL_SHADING_LANGUAGE_VERSION text ("4.50", "1.30 ..."):
// "#version 150" from 1.50 on, "#version 130" from 1.30, else "#version 120".
std::string glsl_version_for(std::string_view shading_language_version);

}  // namespace quenlo::shell
