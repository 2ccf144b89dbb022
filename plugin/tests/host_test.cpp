// The plug-in as a host sees it: the bundle loaded with dlopen, everything through the
// exported factory.
#include "host.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "framework/state_stream.h"
#include "fresh_process.h"
#include "platform/clock.h"
#include "test_support.h"
#include "vst3host/memory_stream.h"

namespace quenlo {
namespace {

using namespace vst3;

// Hosts find a plug-in by this id, also from saved projects, so changing a single byte makes it a
// different plug-in to them.
const Uid kClassId = {
    {'L', 'y', 'v', 'o', 'Q', 'u', 'e', 'n', 'l', 'o', 'C', 'u', 'b', 'a', 's', '1'}};

// Waits (bounded) for a line that a plug-in thread writes.
bool wait_for_log(const test::DataFolder& data, const std::string& part) {
  // At most 3000 pauses of 10 ms, about 30 seconds, so a line that never comes fails the test and
  // does not hang it.
  for (int i = 0; i < 3000 && data.count_containing(part) == 0; ++i)
    system_sleeper().sleep_for(std::chrono::milliseconds(10));
  // Counted once more, because the line may have come during the last pause.
  return data.count_containing(part) > 0;
}

// Loads the bundle for one test in a process of its own. Log header, warm-up and entry count exist
// once per process, so tests sharing one would see each other's counts. In the outer process the
// module pointer stays null, which is why each test body starts with QUENLO_TEST_IN_FRESH_PROCESS
// before it touches the module.
struct Bundle : ::testing::Test {
  test::DataFolder data;  // first: set before the module starts any thread
  std::shared_ptr<host::Module> module;

  void SetUp() override {
    if (!test::in_fresh_process()) return;  // the module's state is the process's
    auto loaded = host::Module::load(QUENLO_BUNDLE);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    module = *loaded;
  }
  // Tests keep the result in a local variable, so their instances are gone before TearDown runs.
  host::Instance instance() {
    auto made = host::Instance::create(*module->factory(), kClassId);
    EXPECT_TRUE(made.has_value()) << made.error();
    return std::move(*made);
  }
  // The warm-up thread logs into the data folder; let it finish before the folder goes.
  void TearDown() override {
    // Only a created instance starts the warm-up. Without this check, a test that creates none
    // would wait the full 30 seconds for a line that cannot come.
    if (data.count_containing("plugin: instantiated") > 0)
      wait_for_log(data, "plugin: warm-up done");
  }
};

std::string state_document(const std::string& bytes) {
  auto stream = vst3host::make<vst3host::MemoryStream>(bytes);
  return fw::read_state_bytes(*stream).value_or("<none>");
}

// The reverse of state_document: wraps a handwritten document with the plug-in's own writer, so
// that a test reaches the reading of the document and is not turned away at the framing.
std::string framed(const std::string& doc) {
  auto stream = vst3host::make<vst3host::MemoryStream>();
  fw::write_state_bytes(*stream, doc);
  return stream->bytes();
}

TEST_F(Bundle, TwoFactoryCallsGiveDistinctFactoriesWithEqualInformation) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto a = module->factory();
  auto b = module->factory();
  ASSERT_TRUE(a && b);
  // Each call makes its own object, so the equality below has to come from the contents and not
  // from comparing a factory with itself.
  EXPECT_NE(a.get(), b.get());
  auto fa = host::factory_info(*a), fb = host::factory_info(*b);
  ASSERT_TRUE(fa && fb);
  EXPECT_EQ(fa->vendor, fb->vendor);
  EXPECT_EQ(fa->url, fb->url);
  EXPECT_EQ(fa->flags, fb->flags);
  auto ca = host::class_info(*a, 0), cb = host::class_info(*b, 0);
  ASSERT_TRUE(ca && cb);
  EXPECT_EQ(host::uid_hex(ca->cid), host::uid_hex(cb->cid));
  EXPECT_EQ(ca->name, cb->name);
  EXPECT_EQ(a->countClasses(), 1);
  EXPECT_EQ(b->countClasses(), 1);
}

TEST_F(Bundle, DescribesItsOneClassInAllFourForms) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto factory = module->factory();
  PFactoryInfo f{};
  ASSERT_EQ(factory->getFactoryInfo(&f), kResultOk);
  EXPECT_STREQ(f.vendor, "Lyvo");
  EXPECT_STREQ(f.url, "https://lyvo.ai");
  EXPECT_STREQ(f.email, "");
  EXPECT_EQ(f.flags, 0x10);
  EXPECT_EQ(factory->getFactoryInfo(nullptr), kInvalidArgument);

  PClassInfo c{};
  ASSERT_EQ(factory->getClassInfo(0, &c), kResultOk);
  // The id fills all 16 bytes with no terminating zero, so it is compared by length and not as a
  // string.
  EXPECT_EQ(std::memcmp(c.cid, "LyvoQuenloCubas1", 16), 0);
  EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
  EXPECT_STREQ(c.category, "Audio Module Class");
  EXPECT_STREQ(c.name, "Lyvo Quenlo");

  auto f2 = vst3host::query<IPluginFactory2>(factory.get());
  ASSERT_TRUE(f2);
  PClassInfo2 c2{};
  ASSERT_EQ(f2->getClassInfo2(0, &c2), kResultOk);
  EXPECT_EQ(c2.classFlags, 2u);
  EXPECT_STREQ(c2.subCategories, "Fx|Tools");
  EXPECT_STREQ(c2.vendor, "Lyvo");
  EXPECT_STREQ(c2.version, "1.0.0");
  EXPECT_STREQ(c2.sdkVersion, "VST 3.6.14");

  auto cw = host::class_info(*factory, 0);
  ASSERT_TRUE(cw.has_value());
  EXPECT_EQ(cw->name, "Lyvo Quenlo");
  EXPECT_EQ(cw->vendor, "Lyvo");
  EXPECT_EQ(cw->version, "1.0.0");
  EXPECT_EQ(cw->sdk_version, "VST 3.6.14");
  EXPECT_EQ(cw->subcategories, "Fx|Tools");
  EXPECT_EQ(cw->class_flags, 2u);
  // The same 16 bytes in memory order, two digits each: 'L' is 4C and 'y' is 79. A reordering of
  // the bytes on the way would show here.
  EXPECT_EQ(host::uid_hex(cw->cid), "4C79766F5175656E6C6F437562617331");
}

TEST_F(Bundle, ClassIndexOneIsAnInvalidArgumentInEveryForm) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto factory = module->factory();
  PClassInfo c{};
  PClassInfo2 c2{};
  PClassInfoW cw{};
  // The factory has one class, so index 1 is the first one past the end.
  EXPECT_EQ(factory->getClassInfo(1, &c), kInvalidArgument);
  EXPECT_EQ(vst3host::query<IPluginFactory2>(factory.get())->getClassInfo2(1, &c2),
            kInvalidArgument);
  EXPECT_EQ(vst3host::query<IPluginFactory3>(factory.get())->getClassInfoUnicode(1, &cw),
            kInvalidArgument);
  // The index is signed, so the lower side needs its own check.
  EXPECT_EQ(factory->getClassInfo(-1, &c), kInvalidArgument);
  EXPECT_EQ(vst3host::query<IPluginFactory3>(factory.get())->setHostContext(nullptr), kResultOk);
}

TEST_F(Bundle, CreatesOnlyItsClassAndOnlyWithKnownInterfaces) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto factory = module->factory();
  // Starts as a non-null value, so the check for null below proves that the failed call cleared
  // it.
  void* obj = reinterpret_cast<void*>(1);
  Uid other = kClassId;
  // Differs in the last byte only, so a comparison that stops early would wrongly accept it.
  other.bytes[15] = '2';
  EXPECT_EQ(factory->createInstance(other.bytes, IComponent::kIid.bytes, &obj), kInvalidArgument);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(factory->createInstance(kClassId.bytes, IComponent::kIid.bytes, nullptr),
            kInvalidArgument);
  // The class is right but the object does not offer this interface, so the error differs from
  // that for an unknown class. A view is obtained from the controller's createView instead.
  EXPECT_EQ(factory->createInstance(kClassId.bytes, IPlugView::kIid.bytes, &obj), kNoInterface);
  EXPECT_EQ(obj, nullptr);
  ASSERT_EQ(factory->createInstance(kClassId.bytes, IEditController::kIid.bytes, &obj), kResultOk);
  vst3host::Ptr<IEditController> controller(static_cast<IEditController*>(obj));
  EXPECT_EQ(controller->getParameterCount(), 4);
}

TEST_F(Bundle, ListsFourParametersWithIdsTitlesDefaultsAndTexts) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  // Component and controller are one object here, so a value set through one side is at once the
  // value of the other.
  EXPECT_TRUE(in.single_object());
  auto params = in.parameters();
  ASSERT_EQ(params.size(), 4u);
  struct Row {
    uint32_t id;
    const char* title;
    const char* units;
    int32_t steps;
    double default_normalized;
    int32_t flags;
    const char* text;
  };
  // Hosts keep automation under the parameter ids, so a changed id would cut existing projects off
  // from the parameter. The order of the rows is the order of the parameter indexes.
  const Row rows[] = {
      {773352680u, "Bypass", "", 1, 0.0, 0x10001, "Off"},
      {602676375u, "Take On", "", 1, 1.0, 1, "On"},
      {1828772306u, "Take Volume", " dB", 0, 0.8821553, 1, "0.0"},
      {470716020u, "Input Through", "", 1, 1.0, 1, "On"},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(params[i].id, rows[i].id);
    EXPECT_EQ(params[i].title, rows[i].title);
    EXPECT_EQ(params[i].short_title, rows[i].title);
    EXPECT_EQ(params[i].units, rows[i].units);
    EXPECT_EQ(params[i].step_count, rows[i].steps);
    EXPECT_NEAR(params[i].default_normalized, rows[i].default_normalized, 1e-6);
    EXPECT_EQ(params[i].unit_id, 0);
    EXPECT_EQ(params[i].flags, rows[i].flags);
    // Turning the default into text ties the two columns together: a normalized 0.8821553 has to
    // read as 0.0 dB.
    EXPECT_EQ(in.param_text(params[i].id, params[i].default_normalized), rows[i].text);
  }
  EXPECT_EQ(in.param_text(1828772306u, 0.5), "-27.0");
  EXPECT_EQ(in.param_text(1828772306u, 0.0), "-60.0");
  EXPECT_EQ(in.param_text(1828772306u, 1.0), "6.0");
  ParamValue typed = 0.0;
  char16_t minus_six[] = u"-6 dB";
  ASSERT_EQ(in.controller().getParamValueByString(1828772306u, minus_six, typed), kResultOk);
  // The plain value is a gain and not a number of dB: -6 dB is 10^(-6/20), about 0.5011872.
  EXPECT_NEAR(in.controller().normalizedParamToPlain(1828772306u, typed), 0.5011872, 1e-6);
  char16_t nan_text[] = u"nan";
  // "nan" can be parsed as a number by common routines, so its refusal needs a check of its own.
  EXPECT_EQ(in.controller().getParamValueByString(1828772306u, nan_text, typed), kResultFalse);
}

TEST_F(Bundle, DeclaresItsBusesSampleSizeAndContextNeeds) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  EXPECT_EQ(in.processor().canProcessSampleSize(kSample64), kResultFalse);
  EXPECT_EQ(vst3host::query<IProcessContextRequirements>(&in.component())
                ->getProcessContextRequirements(),
            0x4DCu);
  EXPECT_EQ(in.component().getBusCount(kEvent, kInput), 0);
  SpeakerArrangement arr = 0;
  EXPECT_EQ(in.processor().getBusArrangement(kOutput, 0, arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kStereo);
  // The last argument is the number of channels. Starting with one turns the output from the
  // stereo it had at creation into mono.
  ASSERT_TRUE(in.start(44100.0, 256, 1).has_value());
  EXPECT_EQ(in.processor().getBusArrangement(kOutput, 0, arr), kResultOk);
  EXPECT_EQ(arr, SpeakerArr::kMono);
}

TEST_F(Bundle, ANewInstanceSavesItsDefaultState) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  // The full text is compared, so a new field, another key order or another default fails here.
  // The volume is stored as the plain gain 1.0, not as the normalized 0.882, and the two fields
  // are strings that hold JSON themselves, hence the double escaping.
  EXPECT_EQ(
      state_document(in.save_state()),
      "{\"version\":\"1.0.0\",\"params\":{\"bypass\":{\"bool\":false},\"input_on\":{\"bool\":true},"
      "\"take_on\":{\"bool\":true},\"take_volume\":{\"f32\":1.0}},\"fields\":{\"channel-take\":"
      "\"{\\\"clip\\\":\\\"\\\",\\\"wav\\\":\\\"\\\",\\\"name\\\":\\\"\\\",\\\"start_beats\\\":0.0,"
      "\\\"end_beats\\\":0.0}\",\"editor-state\":\"{\\\"size\\\":[560,680]}\"}}");
}

TEST_F(Bundle, StateRestoredIntoANewInstanceIsEqual) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto first = instance();
  ASSERT_TRUE(first.start(48000.0, 128).has_value());
  // These two values arrive through the processor's queue and bypass through the controller. Both
  // ways have to end up in the saved state.
  vst3host::ParameterChanges changes;
  changes.add(602676375u, 0, 0.0);   // take_on off
  changes.add(1828772306u, 0, 0.5);  // take_volume -27 dB
  ASSERT_EQ(first.flush(changes), kResultOk);
  first.controller().setParamNormalized(773352680u, 1.0);  // bypass on
  // The backslashes are part of the text even in a raw string, because this object is placed
  // inside a JSON string below.
  std::string take =
      R"({\"clip\":\"c-1\",\"wav\":\"/p/a.wav\",\"name\":\"Bass — Take 1\",\"start_beats\":8.0,\"end_beats\":40.0})";
  std::string doc = "{\"params\":{},\"fields\":{\"channel-take\":\"" + take +
                    "\",\"editor-state\":\"{\\\"size\\\":[900,700]}\"}}";
  // With "params" empty, the three parameters changed above keep their values while the two fields
  // are replaced.
  ASSERT_EQ(first.restore_state(framed(doc)), kResultOk);
  std::string saved = first.save_state();
  EXPECT_NE(state_document(saved).find("\"bypass\":{\"bool\":true}"), std::string::npos);
  EXPECT_NE(state_document(saved).find("c-1"), std::string::npos);
  EXPECT_NE(state_document(saved).find("[900,700]"), std::string::npos);

  auto second = instance();
  ASSERT_EQ(second.restore_state(saved), kResultOk);
  // Byte for byte the same, so loading and saving a project repeatedly does not make its state
  // drift.
  EXPECT_EQ(second.save_state(), saved);
  // The volume went through a 32-bit plain gain and back, which can cost the last digits. The
  // switch below is compared exactly.
  EXPECT_NEAR(second.controller().getParamNormalized(1828772306u), 0.5, 1e-6);
  EXPECT_EQ(second.controller().getParamNormalized(602676375u), 0.0);
}

TEST_F(Bundle, ADamagedStateChangesNothing) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  // Moved off its default, so that a failed restore that resets the parameters would be noticed as
  // well.
  in.controller().setParamNormalized(1828772306u, 0.25);
  std::string before = in.save_state();
  // The first three are damaged as bytes: empty, four letters only, and cut short by 5 bytes. The
  // others are framed properly and fail as documents: a field that is no string, a key given
  // twice, text after the end, and no JSON. Three of them carry a valid volume before the fault,
  // so code that applies values while still reading would leave 0.5 behind.
  const std::string damaged[] = {
      "",
      "LQST",
      before.substr(0, before.size() - 5),
      framed("{\"params\":{\"take_volume\":{\"f32\":0.5}},\"fields\":{\"editor-state\":1}}"),
      framed("{\"params\":{\"take_volume\":{\"f32\":0.5},\"take_volume\":{\"f32\":0.6}}}"),
      framed("{\"params\":{\"take_volume\":{\"f32\":0.5}}} trailing"),
      framed("not json at all"),
  };
  for (const std::string& bytes : damaged) EXPECT_NE(in.restore_state(bytes), kResultOk);
  // One comparison after the loop is enough, since none of the attempts may leave a trace.
  EXPECT_EQ(in.save_state(), before);
}

TEST_F(Bundle, RestoringOnlyTheVolumeChangesOnlyTheVolume) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  // Bypass is moved off its default first, otherwise a restore that resets absent parameters would
  // look the same as one that leaves them alone.
  in.controller().setParamNormalized(773352680u, 1.0);
  ASSERT_EQ(in.restore_state(framed("{\"params\":{\"take_volume\":{\"f32\":0.5}}}")), kResultOk);
  EXPECT_EQ(in.controller().getParamNormalized(773352680u), 1.0);
  // The document holds the plain gain, so the normalized value is converted back before it is
  // compared with 0.5.
  EXPECT_NEAR(in.controller().normalizedParamToPlain(
                  1828772306u, in.controller().getParamNormalized(1828772306u)),
              0.5, 1e-6);
  EXPECT_NE(state_document(in.save_state()).find("[560,680]"), std::string::npos);
}

TEST_F(Bundle, ASecondInstanceWritesNoSecondHeaderAndStartsNoSecondWarmUp) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto first = instance();
  auto second = instance();
  // Waiting for the end of the warm-up first gives the counts below something to count.
  ASSERT_TRUE(wait_for_log(data, "plugin: warm-up done (engine, fonts, pictures)"));
  EXPECT_EQ(data.count_containing("plugin: loaded from "), 1u);
  EXPECT_EQ(data.count_containing("Lyvo Quenlo.so (file from 20"), 1u);
  // Lines about an instance appear twice and lines about the process once, which shows that both
  // instances share one loaded module.
  EXPECT_EQ(data.count_containing("plugin: instantiated"), 2u);
  EXPECT_EQ(data.count_containing("editor: engine ready"), 2u);
  EXPECT_EQ(data.count_containing("plugin: warm-up done"), 1u);
}

TEST_F(Bundle, RunsBlocksWithATransportAndSurvivesTheValidatorsCycles) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  // The same object goes through start, stop, terminate and initialize four times, so anything
  // left over from one round meets the next.
  for (int round = 0; round < 4; ++round) {
    ASSERT_TRUE(in.start(48000.0, 64).has_value());
    // Two channels of 64 samples, as long as the block size announced in start.
    std::vector<std::vector<float>> audio(2, std::vector<float>(64, 0.5f));
    host::BlockTransport t;
    // The position, beat 4, lies inside the cycle from 0 to 16.
    t.playing = true, t.tempo = 120.0, t.pos_beats = 4.0, t.cycle = std::pair(0.0, 16.0);
    ASSERT_EQ(in.process(audio, t), kResultOk);
    EXPECT_EQ(audio[1][63], 0.5f);  // the channel's audio passes
    in.stop();
    // Comes after stop, because a component must be inactive before it is terminated. The
    // initialize that follows passes no host context and still has to succeed.
    EXPECT_EQ(in.component().terminate(), kResultOk);
    EXPECT_EQ(in.component().initialize(nullptr), kResultOk);
  }
}

TEST_F(Bundle, LogsTheChannelTheHostNames) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  auto in = instance();
  auto list = vst3host::make<vst3host::AttributeList>();
  list->setString(ChannelContext::kChannelNameKey, u"Audio 01");
  list->setString(ChannelContext::kChannelIndexNamespaceKey, u"Audio Channel");
  list->setInt(ChannelContext::kChannelIndexKey, 1);
  EXPECT_EQ(in.set_channel_info(list.get()), kResultOk);
  EXPECT_EQ(in.set_channel_info(nullptr), kInvalidArgument);
  // The list sets no location, and the log shows that as None.
  EXPECT_EQ(
      data.count_containing(
          "plugin channel: Some(\"Audio 01\") (Some(\"Audio Channel\") #Some(1), location None)"),
      1u);
  // Still one line: the refused null call above logs nothing of this kind.
  EXPECT_EQ(data.count_containing("plugin: channel information from Cubase"), 1u);
}

TEST_F(Bundle, ModuleEntryAndExitCallsMustBalance) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  // Load already called ModuleEntry once.
  EXPECT_TRUE(module->module_entry());
  EXPECT_TRUE(module->module_exit());
  EXPECT_TRUE(module->module_exit());
  // The count went 1 at loading, then 2, 1 and 0. An exit at zero is refused and does not take the
  // count below it.
  EXPECT_FALSE(module->module_exit());
  EXPECT_TRUE(module->module_entry());  // balanced again for the module's own exit
}

// What a scanner does: load, create an instance, let go of everything and unload at once, while
// the warm-up thread the instance started is still to run.
TEST(Unloading, AHostThatUnloadsAtOnceDoesNotPullTheCodeFromUnderTheWarmUp) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  // Opened by hand and not through host::Module, so that the test itself decides when exit and
  // dlclose happen.
  void* handle = ::dlopen(QUENLO_MODULE, RTLD_LAZY | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto entry = reinterpret_cast<bool (*)(void*)>(::dlsym(handle, "ModuleEntry"));
  auto exit = reinterpret_cast<bool (*)()>(::dlsym(handle, "ModuleExit"));
  auto get_factory = reinterpret_cast<IPluginFactory* (*)()>(::dlsym(handle, "GetPluginFactory"));
  ASSERT_TRUE(entry && exit && get_factory);
  ASSERT_TRUE(entry(handle));
  {
    // The block ends the factory's life before ModuleExit and dlclose, as a host must let go of
    // the module's objects before unloading it.
    vst3host::Ptr<IPluginFactory> factory(get_factory());
    void* obj = nullptr;
    ASSERT_EQ(factory->createInstance(kClassId.bytes, IComponent::kIid.bytes, &obj), kResultOk);
    static_cast<IComponent*>(obj)->release();
  }
  EXPECT_TRUE(exit());
  // Closing reports success, yet the code stays mapped because the module is marked NODELETE,
  // which exports_test.cpp checks. Without that mark the warm-up thread would go on in unmapped
  // memory and crash the process.
  EXPECT_EQ(::dlclose(handle), 0);
  // This line can only be written by a thread that ran to its end, here while or after the host
  // let go of the module.
  EXPECT_TRUE(wait_for_log(data, "plugin: warm-up done"));
}

// The state document of a new instance from a freshly loaded bundle.
std::string saved_by_a_new_instance() {
  // Callers set the environment before they come here: loading starts the plug-in's code, and
  // changing variables while its threads read them is a race. A failure gives an empty string,
  // which the callers' check of the document's beginning reports.
  auto module = host::Module::load(QUENLO_BUNDLE);
  if (!module) return "";
  auto in = host::Instance::create(*(*module)->factory(), kClassId);
  return in ? state_document(in->save_state()) : std::string();
}

TEST(DemoBundle, TheListenScenarioPresetsTheChannelTake) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  // These tests do without the Bundle fixture, whose SetUp loads the module before the test body
  // could set the demo variable.
  test::DataFolder data;
  ::setenv("LYVO_QUENLO_DEMO", "listen", 1);
  std::string doc = saved_by_a_new_instance();
  ASSERT_TRUE(doc.starts_with("{\"version\""));
  EXPECT_NE(doc.find("demo-bass-1"), std::string::npos);
  // Keeps the folder alive until the warm-up thread has written its last line into it.
  EXPECT_TRUE(wait_for_log(data, "plugin: warm-up done"));
}

TEST(DemoBundle, TheScenarioWithoutTheDataFolderVariableChangesNothing) {
  QUENLO_TEST_IN_FRESH_PROCESS();
  test::DataFolder data;
  // The log goes to the default folder under HOME, kept inside the test's folder.
  ::unsetenv("LYVO_CUBASE_QUENLO_DATA");
  ::setenv("HOME", data.path().c_str(), 1);
  ::setenv("LYVO_QUENLO_DEMO", "listen", 1);
  std::string doc = saved_by_a_new_instance();
  ASSERT_TRUE(doc.starts_with("{\"version\""));
  // The scenario is requested just as in the test above, so the missing data folder variable alone
  // makes the difference.
  EXPECT_EQ(doc.find("demo-bass-1"), std::string::npos);
  auto log = data.path() / "Library" / "Application Support" / "Lyvo Cubase Quenlo" / "quenlo.log";
  // wait_for_log looks into the test's data folder, but this log lies under HOME, so the same
  // bounded wait is written out here.
  for (int i = 0; i < 3000; ++i) {
    // Opened anew in each round to read the file from its start. While it does not exist yet the
    // text is empty and the loop goes on.
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.find("plugin: warm-up done") != std::string::npos) break;
    system_sleeper().sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(log));
}

}  // namespace
}  // namespace quenlo
