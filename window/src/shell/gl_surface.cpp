/*
 * Draws a window's frames into an offscreen framebuffer object and, when there is an X11 window,
 * copies them onto it. display_for() opens an EGL display per X connection and keeps its config
 * and share root; create() then makes a context in that share group and builds the framebuffer.
 * From there a caller goes through make_current(), begin_frame(), its own drawing, present() or
 * finish(), and release_current(). GL calls go through the table from api() and act on whichever
 * context is current. Failures come back as an error text, false or 0.
 */
#include "shell/gl_surface.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>

namespace quenlo::shell {

// The few GL entry points the surface itself calls, looked up through EGL once per process.
struct GlSurface::Api {
  PFNGLGENFRAMEBUFFERSPROC gen_framebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC delete_framebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC gen_renderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC delete_renderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bind_renderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbuffer_storage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebuffer_renderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_framebuffer_status = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blit_framebuffer = nullptr;
  // These older entry points are looked up the same way as the ones above, so the code here makes
  // no direct GL call.
  void(APIENTRY* viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
  void(APIENTRY* clear_color)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void(APIENTRY* clear)(GLbitfield) = nullptr;
  void(APIENTRY* finish)() = nullptr;
  void(APIENTRY* read_pixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
  void(APIENTRY* pixel_store)(GLenum, GLint) = nullptr;
  const GLubyte*(APIENTRY* get_string)(GLenum) = nullptr;
  void(APIENTRY* gen_textures)(GLsizei, GLuint*) = nullptr;
  void(APIENTRY* delete_textures)(GLsizei, const GLuint*) = nullptr;
  void(APIENTRY* bind_texture)(GLenum, GLuint) = nullptr;
  void(APIENTRY* tex_parameter)(GLenum, GLenum, GLint) = nullptr;
  void(APIENTRY* tex_image_2d)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                               const void*) = nullptr;
  // True only when each pointer above was found; create() tests it before it builds the
  // framebuffer.
  bool complete = false;
};

// What the windows on one native display have in common. A failed opening is kept in this form
// too: `display` is then EGL_NO_DISPLAY and `error` holds the reason, so callers test `display`
// before using the rest.
struct GlSurface::Display {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLConfig config = nullptr;
  EGLContext share_root = EGL_NO_CONTEXT;      // holds the shared textures; never current
  EGLint visual = 0;                           // the X visual of window surfaces (X11 only)
  std::map<uint64_t, GLuint> shared_textures;  // by key; main thread only
  std::string error;
};

namespace {

using Display = GlSurface::Display;

// Used for the share root and for each window's context alike, so the two sides of the share group
// ask for the same version and profile.
const EGLint kContextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     2,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};

// The function type is deduced from the slot, so a name is cast to exactly the type its field
// declares. A lookup that finds nothing leaves the slot null.
template <typename F>
void load(F& slot, const char* name) {
  slot = reinterpret_cast<F>(eglGetProcAddress(name));
}

// Offscreen surfaces need an RGBA configuration; X11 windows one whose visual a window of the
// usual 24-bit depth can take (the frame's alpha stays in the framebuffer object).
bool choose_config(Display& made, bool on_x11) {
  // The colour sizes are minimums, not exact values. An alpha size of 0 therefore lets
  // configurations without alpha through for X11, and the loop below still has to sort out those
  // that have it.
  const EGLint attributes[] = {EGL_SURFACE_TYPE,
                               on_x11 ? EGL_WINDOW_BIT : EGL_PBUFFER_BIT,
                               EGL_RENDERABLE_TYPE,
                               EGL_OPENGL_BIT,
                               EGL_RED_SIZE,
                               8,
                               EGL_GREEN_SIZE,
                               8,
                               EGL_BLUE_SIZE,
                               8,
                               EGL_ALPHA_SIZE,
                               on_x11 ? 0 : 8,
                               EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  if (eglChooseConfig(made.display, attributes, configs, 64, &count) != EGL_TRUE || count < 1)
    return false;
  made.config = configs[0];
  if (!on_x11) return true;
  // EGL_BUFFER_SIZE adds up the colour bits: 8 + 8 + 8 gives the wanted 24, while a configuration
  // with 8 bits of alpha gives 32 and is passed over. A visual of 0 means the configuration has no
  // X visual, so no window could be made for it.
  for (EGLint i = 0; i < count; ++i) {
    EGLint depth = 0, visual = 0;
    eglGetConfigAttrib(made.display, configs[i], EGL_BUFFER_SIZE, &depth);
    eglGetConfigAttrib(made.display, configs[i], EGL_NATIVE_VISUAL_ID, &visual);
    if (depth == 24 && visual != 0) {
      made.config = configs[i];
      made.visual = visual;
      return true;
    }
  }
  return false;
}

// Returns an object even on failure, with the reason in its `error`. A null `x_display` asks for
// the surfaceless platform, which needs no display server.
Display* open_display(void* x_display) {
  auto* made = new Display();
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) {
    made->error = "EGL can't open a display of a given platform.";
    return made;
  }
  bool on_x11 = x_display != nullptr;
  EGLDisplay dpy =
      on_x11 ? get_platform_display(EGL_PLATFORM_X11_KHR, x_display, nullptr)
             : get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (dpy == EGL_NO_DISPLAY || eglInitialize(dpy, &major, &minor) != EGL_TRUE) {
    made->error =
        on_x11 ? "EGL didn't initialise on the X display." : "EGL didn't initialise its display.";
    return made;
  }
  // Set only once EGL is initialised. Each later failure puts EGL_NO_DISPLAY back, so a display
  // that is set means the config and the share root are there as well.
  made->display = dpy;
  if (!choose_config(*made, on_x11)) {
    made->error = "EGL offers no RGB configuration for OpenGL.";
    made->display = EGL_NO_DISPLAY;
    return made;
  }
  // Must come before eglCreateContext: EGL starts out bound to OpenGL ES, and a context is made
  // for whichever API is bound.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE) {
    made->error = "EGL doesn't offer desktop OpenGL.";
    made->display = EGL_NO_DISPLAY;
    return made;
  }
  made->share_root = eglCreateContext(dpy, made->config, EGL_NO_CONTEXT, kContextAttributes);
  if (made->share_root == EGL_NO_CONTEXT) {
    made->error = "EGL couldn't make an OpenGL 3.2 core context.";
    made->display = EGL_NO_DISPLAY;
  }
  return made;
}

// One EGL display per native display (none: the offscreen one), never terminated: other windows'
// contexts live on it. Main thread only.
Display& display_for(void* x_display) {
  // The map holds pointers that are never freed, so a GlSurface can keep the address in display_.
  // A failed opening is stored like a good one: later calls with the same connection get the same
  // error and don't try again.
  static auto* displays = new std::map<void*, Display*>();
  auto it = displays->find(x_display);
  if (it == displays->end()) it = displays->emplace(x_display, open_display(x_display)).first;
  return *it->second;
}

// The table is filled on the first call and shared by the surfaces of every display. That works
// because pointers from eglGetProcAddress don't depend on the context that is current.
const GlSurface::Api& api() {
  static const GlSurface::Api* a = [] {
    auto* made = new GlSurface::Api();
    load(made->gen_framebuffers, "glGenFramebuffers");
    load(made->delete_framebuffers, "glDeleteFramebuffers");
    load(made->bind_framebuffer, "glBindFramebuffer");
    load(made->gen_renderbuffers, "glGenRenderbuffers");
    load(made->delete_renderbuffers, "glDeleteRenderbuffers");
    load(made->bind_renderbuffer, "glBindRenderbuffer");
    load(made->renderbuffer_storage, "glRenderbufferStorage");
    load(made->framebuffer_renderbuffer, "glFramebufferRenderbuffer");
    load(made->check_framebuffer_status, "glCheckFramebufferStatus");
    load(made->blit_framebuffer, "glBlitFramebuffer");
    load(made->viewport, "glViewport");
    load(made->clear_color, "glClearColor");
    load(made->clear, "glClear");
    load(made->finish, "glFinish");
    load(made->read_pixels, "glReadPixels");
    load(made->pixel_store, "glPixelStorei");
    load(made->get_string, "glGetString");
    load(made->gen_textures, "glGenTextures");
    load(made->delete_textures, "glDeleteTextures");
    load(made->bind_texture, "glBindTexture");
    load(made->tex_parameter, "glTexParameteri");
    load(made->tex_image_2d, "glTexImage2D");
    made->complete =
        made->gen_framebuffers && made->delete_framebuffers && made->bind_framebuffer &&
        made->gen_renderbuffers && made->delete_renderbuffers && made->bind_renderbuffer &&
        made->renderbuffer_storage && made->framebuffer_renderbuffer &&
        made->check_framebuffer_status && made->blit_framebuffer && made->viewport &&
        made->clear_color && made->clear && made->finish && made->read_pixels &&
        made->pixel_store && made->get_string && made->gen_textures && made->delete_textures &&
        made->bind_texture && made->tex_parameter && made->tex_image_2d;
    return made;
  }();
  return *a;
}

}  // namespace

// Opens the display if this is its first use. create() on the same connection finds the same
// entry, so a window made with this visual matches the config its surface will use.
std::expected<unsigned long, std::string> GlSurface::x11_visual(void* x_display) {
  const Display& d = display_for(x_display);
  if (d.display == EGL_NO_DISPLAY) return std::unexpected(d.error);
  return static_cast<unsigned long>(d.visual);
}

std::expected<std::unique_ptr<GlSurface>, std::string> GlSurface::create(
    int pixel_width, int pixel_height, std::optional<X11Target> target) {
  Display& d = display_for(target ? target->display : nullptr);
  if (d.display == EGL_NO_DISPLAY) return std::unexpected(d.error);
  // The bound API belongs to the calling thread and other code may have changed it since the
  // display was opened, so it is bound again before the context is made.
  if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE)
    return std::unexpected("EGL doesn't offer desktop OpenGL.");
  EGLContext context = eglCreateContext(d.display, d.config, d.share_root, kContextAttributes);
  if (context == EGL_NO_CONTEXT)
    return std::unexpected("EGL couldn't make an OpenGL 3.2 core context.");
  // From here the surface owns the context, so returning early when the X window takes no EGL
  // surface destroys the context too.
  std::unique_ptr<GlSurface> surface(new GlSurface());
  surface->display_ = &d;
  surface->context_ = context;
  // A size of zero or less becomes 1, as a framebuffer can't be complete with an empty attachment.
  surface->width_ = std::max(pixel_width, 1);
  surface->height_ = std::max(pixel_height, 1);
  if (target) {
    EGLNativeWindowType window = target->window;
    EGLSurface on_window = eglCreateWindowSurface(d.display, d.config, window, nullptr);
    if (on_window == EGL_NO_SURFACE)
      return std::unexpected("EGL couldn't make a surface on the X window.");
    surface->window_surface_ = on_window;
  }
  if (!surface->make_current()) return std::unexpected("The OpenGL context can't be made current.");
  if (!api().complete) {
    surface->release_current();
    return std::unexpected("OpenGL lacks framebuffer objects.");
  }
  // The result is held back so that the context is released whether or not the framebuffer was
  // made; callers get a surface that isn't current.
  bool made = surface->make_framebuffer();
  surface->release_current();
  if (!made) return std::unexpected("OpenGL couldn't make the window's framebuffer.");
  return surface;
}

// The GL objects go first, while the context can still be made current: renderbuffers belong to
// the share group, so destroying this context alone wouldn't free them. Releasing comes next
// because EGL puts off destroying a context or surface that is still current.
GlSurface::~GlSurface() {
  if (context_ == nullptr) return;
  if (make_current()) free_framebuffer();
  release_current();
  if (window_surface_ != nullptr)
    eglDestroySurface(display_->display, static_cast<EGLSurface>(window_surface_));
  eglDestroyContext(display_->display, static_cast<EGLContext>(context_));
}

// Without a window surface the context is made current with none at all. That is enough, since
// drawing goes into the framebuffer object and not into a default framebuffer.
bool GlSurface::make_current() {
  auto on = window_surface_ != nullptr ? static_cast<EGLSurface>(window_surface_) : EGL_NO_SURFACE;
  return eglMakeCurrent(display_->display, on, on, static_cast<EGLContext>(context_)) == EGL_TRUE;
}

void GlSurface::release_current() {
  eglMakeCurrent(display_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Releases first, as EGL keeps a surface alive while it is current. Afterwards nothing is current,
// so the next GL work needs make_current() again, which then binds no surface; present() returns
// false from then on. A second call does nothing.
void GlSurface::drop_window() {
  if (window_surface_ == nullptr) return;
  release_current();
  eglDestroySurface(display_->display, static_cast<EGLSurface>(window_surface_));
  window_surface_ = nullptr;
}

// Needs the context current and width_ and height_ set, as they size both buffers. Leaves the new
// framebuffer bound and answers whether it is complete.
bool GlSurface::make_framebuffer() {
  const Api& gl = api();
  gl.gen_framebuffers(1, &framebuffer_);
  gl.gen_renderbuffers(1, &color_);
  gl.gen_renderbuffers(1, &depth_);
  gl.bind_renderbuffer(GL_RENDERBUFFER, color_);
  gl.renderbuffer_storage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
  gl.bind_renderbuffer(GL_RENDERBUFFER, depth_);
  // One buffer serves both depth and stencil, which is why it is attached below at the combined
  // attachment point.
  gl.renderbuffer_storage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
  gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
  gl.framebuffer_renderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_);
  return gl.check_framebuffer_status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Also works when nothing or only part was made: GL ignores the name 0 on deletion. Zeroing the
// fields keeps a later call from deleting names that GL may have handed out again.
void GlSurface::free_framebuffer() {
  const Api& gl = api();
  gl.bind_framebuffer(GL_FRAMEBUFFER, 0);
  if (framebuffer_ != 0) gl.delete_framebuffers(1, &framebuffer_);
  GLuint buffers[] = {color_, depth_};
  gl.delete_renderbuffers(2, buffers);
  framebuffer_ = color_ = depth_ = 0;
}

// The same size keeps the framebuffer and its picture. Another size makes new buffers with
// undefined contents, so a frame has to be drawn before anything is read or presented.
bool GlSurface::resize(int pixel_width, int pixel_height) {
  pixel_width = std::max(pixel_width, 1);
  pixel_height = std::max(pixel_height, 1);
  if (pixel_width == width_ && pixel_height == height_) return true;
  free_framebuffer();
  width_ = pixel_width;
  height_ = pixel_height;
  return make_framebuffer();
}

void GlSurface::begin_frame(float r, float g, float b, float a) {
  const Api& gl = api();
  gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  gl.viewport(0, 0, width_, height_);
  gl.clear_color(r, g, b, a);
  gl.clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void GlSurface::finish() {
  api().finish();
}

// Copies pixel for pixel, without scaling, from the framebuffer object to the window's back buffer
// (framebuffer 0), then swaps. False, for no window or a failed swap, tells the caller that the
// frame wasn't shown.
bool GlSurface::present() {
  if (window_surface_ == nullptr) return false;
  // Both framebuffers count rows from the bottom, so the copy needs no flip.
  const Api& gl = api();
  gl.bind_framebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  gl.bind_framebuffer(GL_DRAW_FRAMEBUFFER, 0);
  gl.blit_framebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  // Binds the framebuffer object for reading and drawing again, so that later GL calls don't land
  // in the window's back buffer.
  gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  return eglSwapBuffers(display_->display, static_cast<EGLSurface>(window_surface_)) == EGL_TRUE;
}

// GL delivers the bottom row first, so the rows are copied in reverse: at a height of 3, output
// row 0 comes from row 2, row 1 from row 1 and row 2 from row 0.
std::vector<uint8_t> GlSurface::read_pixels() {
  const Api& gl = api();
  size_t row = static_cast<size_t>(width_) * 4;
  std::vector<uint8_t> bottom_up(row * static_cast<size_t>(height_));
  gl.bind_framebuffer(GL_FRAMEBUFFER, framebuffer_);
  // Rows are packed without padding, which the offsets computed from `row` rely on.
  gl.pixel_store(GL_PACK_ALIGNMENT, 1);
  gl.read_pixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  std::vector<uint8_t> top_down(bottom_up.size());
  for (int y = 0; y < height_; ++y)
    std::copy_n(
        bottom_up.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(height_ - 1 - y)), row,
        top_down.begin() + static_cast<ptrdiff_t>(row * static_cast<size_t>(y)));
  return top_down;
}

// `rgba` must hold width * height * 4 bytes, rows without padding. The caller owns the returned
// name and passes it to delete_texture(). The 2D texture binding is 0 afterwards, whatever it was
// before.
unsigned GlSurface::create_texture(int width, int height, const uint8_t* rgba) {
  const Api& gl = api();
  GLuint texture = 0;
  gl.gen_textures(1, &texture);
  if (texture == 0) return 0;
  gl.bind_texture(GL_TEXTURE_2D, texture);
  // Only level 0 is uploaded. GL's default minifying filter expects mipmaps, and with it the
  // texture would count as incomplete and not be sampled.
  gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.tex_parameter(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  gl.pixel_store(GL_UNPACK_ALIGNMENT, 1);
  gl.tex_image_2d(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  gl.bind_texture(GL_TEXTURE_2D, 0);
  return texture;
}

// Drops stale entries first, then looks up `key`. With keys 1 and 2 stored, a call for key 3 with
// `live` {2, 3} deletes 1, keeps 2 and uploads 3. `key` itself is kept even if `live` leaves it
// out. The picture is read only on an upload, so a new picture needs a new key.
unsigned GlSurface::shared_texture(uint64_t key, int width, int height, const uint8_t* rgba,
                                   const std::vector<uint64_t>& live) {
  auto& textures = display_->shared_textures;
  // Any context of the display may delete them: they are all in one share group.
  std::erase_if(textures, [&](const auto& entry) {
    if (entry.first == key || std::find(live.begin(), live.end(), entry.first) != live.end())
      return false;
    delete_texture(entry.second);
    return true;
  });
  auto it = textures.find(key);
  if (it != textures.end()) return it->second;
  unsigned texture = create_texture(width, height, rgba);
  // A failed texture isn't stored, so the next call for this key tries again.
  if (texture != 0) textures.emplace(key, texture);
  return texture;
}

void GlSurface::delete_texture(unsigned texture) {
  if (texture != 0) api().delete_textures(1, &texture);
}

// Gives an empty text when GL has no answer, which glsl_version_for() turns into "#version 120".
std::string GlSurface::shading_language_version() {
  const GLubyte* text = api().get_string(GL_SHADING_LANGUAGE_VERSION);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Reads "4.50" as 4 * 100 + 50 = 450 and so picks 150; "1.30 ..." gives 130, as parsing stops at
// the space. A text that doesn't start with a number leaves 0 and picks 120. The minor part is
// read only when a dot directly follows the major one.
std::string glsl_version_for(std::string_view text) {
  int major = 0, minor = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  auto r = std::from_chars(p, end, major);
  if (r.ec == std::errc() && r.ptr < end && *r.ptr == '.') std::from_chars(r.ptr + 1, end, minor);
  int version = major * 100 + minor;
  if (version >= 150) return "#version 150";
  if (version >= 130) return "#version 130";
  return "#version 120";
}

}  // namespace quenlo::shell
