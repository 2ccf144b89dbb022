/*
 * Fills in the description from which the framework makes the factory; its create callback builds
 * a new plug-in object per call.
 */
#include "lib/factory_info.h"

#include "base/seams.h"
#include "lib/construction.h"

namespace quenlo {

fw::ClassDescription plugin_class_description() {
  fw::ClassDescription d;
  d.vendor = "Lyvo";
  d.url = "https://lyvo.ai";
  d.email = "";
  d.factory_flags = vst3::PFactoryInfo::kUnicode;
  d.cid = kPluginClassId;
  d.cardinality = vst3::PClassInfo::kManyInstances;
  d.category = vst3::kVstAudioEffectClass;
  d.name = "Lyvo Quenlo";
  // kDistributable is left out, so a host may not run the processor and the controller on
  // different computers.
  d.class_flags = vst3::kSimpleModeSupported;
  d.subcategories = "Fx|Tools";
  d.class_vendor = "Lyvo";
  d.version = kPluginVersion;
  d.sdk_version = "VST 3.6.14";
  // A host's instance works through the process's own seams.
  d.create = [] { return make_channel_plugin_object(system_seams()); };
  return d;
}

vst3::IPluginFactory3* make_plugin_factory() {
  return fw::make_factory(plugin_class_description());
}

}  // namespace quenlo
