/*
 * Connects a plug-in's editor window to the host: the view itself, the frame it asks for a new
 * size, content scaling, and the run loop that Linux hosts lend to plug-ins. The host sets the
 * frame, attaches the view to a native parent window whose kind is given by a platform type
 * string, and later removes it. Size requests go from view to frame, and the resulting size
 * returns through onSize. Rectangles hold edges rather than extents, so their arithmetic is done
 * in 64 bits.
 */
#pragma once
// The plug-in view, its frame, content scaling and the Linux run loop.
#include "vst3/base.h"

namespace quenlo::vst3 {

struct ViewRect {
  int32 left;
  int32 top;
  int32 right;
  int32 bottom;
  // A host may send any coordinates: the difference is taken wide and stops at int32's limits.
  int32 width() const { return saturated(int64{right} - left); }
  // Negative when bottom lies above top; callers that need a real extent must check for that.
  int32 height() const { return saturated(int64{bottom} - top); }
  // Keeps the top left corner; the far sides stop at int32's limits.
  void set_size(int32 w, int32 h) {
    // With left 100 and w 300, right becomes 400. With left 2147483000 and w 1000 it stops at
    // 2147483647, and width() then reports 647 rather than 1000.
    right = saturated(int64{left} + w);
    bottom = saturated(int64{top} + h);
  }
  // The argument must already be int64; a sum formed in int32 would overflow before it gets here.
  static int32 saturated(int64 v) {
    return static_cast<int32>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
  }
};

class IPlugFrame;

class IPlugView : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
  virtual tresult isPlatformTypeSupported(FIDString type) = 0;
  // The type string tells how to interpret parent, so it should be one that
  // isPlatformTypeSupported accepted.
  virtual tresult attached(void* parent, FIDString type) = 0;
  virtual tresult removed() = 0;
  virtual tresult onWheel(float distance) = 0;
  virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
  virtual tresult getSize(ViewRect* size) = 0;
  virtual tresult onSize(ViewRect* newSize) = 0;
  virtual tresult onFocus(TBool state) = 0;
  virtual tresult setFrame(IPlugFrame* frame) = 0;
  virtual tresult canResize() = 0;
  // Works in place: the view changes rect to the nearest size it can take.
  virtual tresult checkSizeConstraint(ViewRect* rect) = 0;
};

class IPlugFrame : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
  // The view asks for a size here, and the host answers by calling onSize on that view.
  virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;
};

class IPlugViewContentScaleSupport : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x65ED9690, 0x8AC44525, 0x8AADEF7A, 0x72EA703F);
  virtual tresult setContentScaleFactor(float factor) = 0;
};

namespace Linux {

using TimerInterval = uint64;
using FileDescriptor = int;

class IEventHandler : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
  virtual void onFDIsSet(FileDescriptor fd) = 0;
};

class ITimerHandler : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);
  virtual void onTimer() = 0;
};

class IRunLoop : public FUnknown {
 public:
  static constexpr Uid kIid = make_uid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
  virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
  // Takes no descriptor, unlike registration, so the handler's identity alone selects what is
  // removed.
  virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
  virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
  virtual tresult unregisterTimer(ITimerHandler* handler) = 0;
};

}  // namespace Linux

inline constexpr const char* kEditorViewType = "editor";
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
inline constexpr const char* kPlatformTypeNSView = "NSView";
inline constexpr const char* kPlatformTypeHWND = "HWND";

// Modifiers of onKeyDown/onKeyUp.
enum KeyModifier : int16 {
  // Bits that may be combined: shift with control arrives as 0x1 | 0x8, that is 0x9.
  kShiftKey = 0x1,
  kAlternateKey = 0x2,
  kCommandKey = 0x4,
  kControlKey = 0x8
};

// Virtual key codes; 0 means none (use the character).
enum VirtualKeyCodes : int16 {
  // Later codes count up from here, making KEY_NUMPAD0 24 and KEY_F1 40. An entry inserted in the
  // middle would shift all codes after it and break agreement with hosts.
  KEY_BACK = 1,
  KEY_TAB,
  KEY_CLEAR,
  KEY_RETURN,
  KEY_PAUSE,
  KEY_ESCAPE,
  KEY_SPACE,
  KEY_NEXT,
  KEY_END,
  KEY_HOME,
  KEY_LEFT,
  KEY_UP,
  KEY_RIGHT,
  KEY_DOWN,
  KEY_PAGEUP,
  KEY_PAGEDOWN,
  KEY_SELECT,
  KEY_PRINT,
  KEY_ENTER,
  KEY_SNAPSHOT,
  KEY_INSERT,
  KEY_DELETE,
  KEY_HELP,
  KEY_NUMPAD0,
  KEY_NUMPAD1,
  KEY_NUMPAD2,
  KEY_NUMPAD3,
  KEY_NUMPAD4,
  KEY_NUMPAD5,
  KEY_NUMPAD6,
  KEY_NUMPAD7,
  KEY_NUMPAD8,
  KEY_NUMPAD9,
  KEY_MULTIPLY,
  KEY_ADD,
  KEY_SEPARATOR,
  KEY_SUBTRACT,
  KEY_DECIMAL,
  KEY_DIVIDE,
  KEY_F1,
  KEY_F2,
  KEY_F3,
  KEY_F4,
  KEY_F5,
  KEY_F6,
  KEY_F7,
  KEY_F8,
  KEY_F9,
  KEY_F10,
  KEY_F11,
  KEY_F12,
  KEY_NUMLOCK,
  KEY_SCROLL,
  KEY_SHIFT,
  KEY_CONTROL,
  KEY_ALT,
  KEY_EQUALS,
  KEY_CONTEXTMENU,
  KEY_MEDIA_PLAY,
  KEY_MEDIA_STOP,
  KEY_MEDIA_PREV,
  KEY_MEDIA_NEXT,
  KEY_VOLUME_UP,
  KEY_VOLUME_DOWN,
  // Not adjacent to KEY_F12: that is 51 and this is 65, so KEY_F1 + n works only up to F12.
  KEY_F13,
  KEY_F14,
  KEY_F15,
  KEY_F16,
  KEY_F17,
  KEY_F18,
  KEY_F19,
  KEY_F20,
  KEY_F21,
  KEY_F22,
  KEY_F23,
  KEY_F24,
  KEY_SUPER,
  VKEY_FIRST_CODE = KEY_BACK,
  // Evaluates to 77, which leaves 78 to 127 unnamed below VKEY_FIRST_ASCII.
  VKEY_LAST_CODE = KEY_SUPER,
  VKEY_FIRST_ASCII = 128,
};

}  // namespace quenlo::vst3
