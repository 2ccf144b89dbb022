#pragma once
// What the bundle's factory says about itself and its one class.
#include "framework/factory.h"

namespace quenlo {

// The 16 ASCII bytes "LyvoQuenloCubas1", used as the class id as they stand.
inline constexpr vst3::Uid kPluginClassId = {
    {'L', 'y', 'v', 'o', 'Q', 'u', 'e', 'n', 'l', 'o', 'C', 'u', 'b', 'a', 's', '1'}};

fw::ClassDescription plugin_class_description();
// A new factory holding one reference, on every call.
vst3::IPluginFactory3* make_plugin_factory();

}  // namespace quenlo
