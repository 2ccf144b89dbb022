#pragma once
// The OpenGL view that lies over the plug-in view and only draws: its hit test answers nil for
// every point, so every mouse event falls through to the plug-in view beneath.
#include <cstdint>
#include <memory>

#include "appkit/objc.h"

namespace quenlo::mac {

inline constexpr const char* kPassThroughViewClass = "PassThroughOpenGLView_LyvoQuenlo1";

// The class, registered once per process (another copy of the plug-in in the process may have
// registered it first; then that one is used). Plain NSOpenGLView when the run time refuses it.
std::shared_ptr<appkit::Class> pass_through_view_class();

// The OpenGL pixel format's attribute list, AppKit's numbers, ending with 0.
inline constexpr uint32_t kPixelFormatAttributes[] = {
    99, 0x3200,  // OpenGL profile: 3.2 core
    8,  24,      // colour size
    11, 8,       // alpha size
    12, 24,      // depth size
    13, 8,       // stencil size
    73,          // accelerated
    5,           // double buffer
    0,
};

}  // namespace quenlo::mac
