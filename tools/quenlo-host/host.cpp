/*
 * Loads a VST3 module and supplies the host's side of its interfaces. Module::load() turns a
 * bundle path into a file, resolves three entry points and calls ModuleEntry; factory() then gives
 * the object that factory_info() and class_info() copy into plain strings and numbers.
 * HostApplication and ComponentHandler are the objects a plug-in calls back, and make_context()
 * turns a block's transport into the form process calls read.
 */
#include "host.h"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstring>
#include <filesystem>

#include "framework/text16.h"
#include "vst3host/memory_stream.h"

namespace quenlo::host {

using namespace vst3;

// For a folder /a/Foo.vst3 this gives /a/Foo.vst3/Contents/x86_64-linux/Foo.so. A path that
// doesn't exist is no folder either, so it comes back unchanged and dlopen reports the failure.
std::string module_path(const std::string& bundle_or_file) {
  std::filesystem::path p(bundle_or_file);
  if (!std::filesystem::is_directory(p)) return bundle_or_file;
  return (p / "Contents" / "x86_64-linux" / (p.stem().string() + ".so")).string();
}

std::expected<std::shared_ptr<Module>, std::string> Module::load(
    const std::string& bundle_or_file) {
  std::shared_ptr<Module> m(new Module());
  m->path_ = module_path(bundle_or_file);
  // RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded later.
  m->handle_ = ::dlopen(m->path_.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (m->handle_ == nullptr)
    return std::unexpected(fmt::format("Couldn't load {}: {}", m->path_, ::dlerror()));
  m->get_factory_ =
      reinterpret_cast<IPluginFactory* (*)()>(::dlsym(m->handle_, "GetPluginFactory"));
  m->entry_ = reinterpret_cast<bool (*)(void*)>(::dlsym(m->handle_, "ModuleEntry"));
  m->exit_ = reinterpret_cast<bool (*)()>(::dlsym(m->handle_, "ModuleExit"));
  // Checked before ModuleEntry is called, so no module code is entered through these pointers
  // unless the three are there.
  if (m->get_factory_ == nullptr || m->entry_ == nullptr || m->exit_ == nullptr)
    return std::unexpected(fmt::format("{} lacks a VST3 entry point.", m->path_));
  if (!m->entry_(m->handle_))
    return std::unexpected(fmt::format("{} refused ModuleEntry.", m->path_));
  return m;
}

Module::~Module() {
  // The module stays mapped: its detached threads may still be running.
  if (exit_ != nullptr) exit_();
}

Ptr<IPluginFactory> Module::factory() const {
  return Ptr<IPluginFactory>(get_factory_());
}
// Calls the entry point once more, on top of the call in load(). Nothing is counted here: the
// destructor still calls ModuleExit one time.
bool Module::module_entry() const {
  return entry_(handle_);
}
bool Module::module_exit() const {
  return exit_();
}

std::optional<FactoryInfo> factory_info(IPluginFactory& factory) {
  PFactoryInfo raw{};
  if (factory.getFactoryInfo(&raw) != kResultOk) return std::nullopt;
  return FactoryInfo{raw.vendor, raw.url, raw.email, raw.flags};
}

namespace {

std::string text16(const char16_t* units, size_t size) {
  return fw::utf16_to_utf8(fw::utf16_until_nul(units, size));
}
// strnlen stops at the array's end, so a field filled to its last character without a terminator
// is still read within bounds.
std::string text8(const char* chars, size_t size) {
  return std::string(chars, ::strnlen(chars, size));
}

}  // namespace

// With IPluginFactory3 the wide record fills the whole ClassInfo, and a refusal there is returned
// without trying the older call. Otherwise getClassInfo supplies the id, cardinality, category and
// name, and the remaining fields keep their defaults.
std::expected<ClassInfo, tresult> class_info(IPluginFactory& factory, int32_t index) {
  ClassInfo out;
  if (auto f3 = vst3host::query<IPluginFactory3>(&factory)) {
    PClassInfoW w{};
    if (tresult r = f3->getClassInfoUnicode(index, &w); r != kResultOk) return std::unexpected(r);
    std::memcpy(out.cid.bytes, w.cid, 16);
    out.cardinality = w.cardinality, out.class_flags = w.classFlags;
    out.category = text8(w.category, sizeof w.category), out.name = text16(w.name, 64);
    out.subcategories = text8(w.subCategories, sizeof w.subCategories);
    out.vendor = text16(w.vendor, 64), out.version = text16(w.version, 64);
    out.sdk_version = text16(w.sdkVersion, 64);
    return out;
  }
  PClassInfo c{};
  if (tresult r = factory.getClassInfo(index, &c); r != kResultOk) return std::unexpected(r);
  std::memcpy(out.cid.bytes, c.cid, 16);
  out.cardinality = c.cardinality;
  out.category = text8(c.category, sizeof c.category), out.name = text8(c.name, sizeof c.name);
  return out;
}

std::string uid_hex(const Uid& uid) {
  std::string out;
  // The cast matters where char is signed: byte 0xFF would otherwise be formatted as a negative
  // number instead of FF. Sixteen bytes give 32 digits, in memory order.
  for (char c : uid.bytes) out += fmt::format("{:02X}", static_cast<uint8_t>(c));
  return out;
}

tresult HostApplication::getName(String128 name) {
  fw::copy_utf8_as_utf16("quenlo-host", name, 128);
  return kResultOk;
}

// The class id is ignored and the interface id decides: an attribute list is the one thing made
// here. The caller receives the new object's reference, or null when the interface is refused.
tresult HostApplication::createInstance(TUID, TUID iid, void** obj) {
  if (obj == nullptr) return kInvalidArgument;
  *obj = nullptr;
  if (!uid_equal(iid, IAttributeList::kIid)) return kNoInterface;
  *obj = static_cast<IAttributeList*>(new vst3host::AttributeList());
  return kResultOk;
}

// The handler's calls are kept as text in order of arrival, so one gesture reads "begin 7",
// "perform 7 0.5", "end 7".
tresult ComponentHandler::beginEdit(ParamID id) {
  events.push_back(fmt::format("begin {}", id));
  return kResultOk;
}
tresult ComponentHandler::performEdit(ParamID id, ParamValue value) {
  events.push_back(fmt::format("perform {} {}", id, value));
  return kResultOk;
}
tresult ComponentHandler::endEdit(ParamID id) {
  events.push_back(fmt::format("end {}", id));
  return kResultOk;
}
tresult ComponentHandler::restartComponent(int32 flags) {
  events.push_back(fmt::format("restart {}", flags));
  return kResultOk;
}

// Optional values are written together with their state bit, and a missing one leaves the bit
// clear and the field zero. Playing at tempo 120 with nothing else sets kPlaying and kTempoValid,
// and the time signature stays 0/0. Sample rate and sample position are filled in regardless.
ProcessContext make_context(const BlockTransport& t, double sample_rate) {
  ProcessContext c{};
  c.sampleRate = sample_rate;
  c.projectTimeSamples = t.pos_samples;
  if (t.playing) c.state |= ProcessContext::kPlaying;
  if (t.tempo) c.state |= ProcessContext::kTempoValid, c.tempo = *t.tempo;
  if (t.time_sig) {
    c.state |= ProcessContext::kTimeSigValid;
    c.timeSigNumerator = t.time_sig->first, c.timeSigDenominator = t.time_sig->second;
  }
  if (t.pos_beats)
    c.state |= ProcessContext::kProjectTimeMusicValid, c.projectTimeMusic = *t.pos_beats;
  if (t.cycle) {
    // A given cycle is reported as switched on as well as valid; BlockTransport can't express a
    // range whose cycle is off.
    c.state |= ProcessContext::kCycleActive | ProcessContext::kCycleValid;
    c.cycleStartMusic = t.cycle->first, c.cycleEndMusic = t.cycle->second;
  }
  return c;
}

}  // namespace quenlo::host
