/*
 * Checks the path from a host's attribute list to a stored, classified and logged channel record.
 * The classifier, the string reader and the log formatter are first tried alone on hand-made
 * values. The listener tests then run set_channel_context on a whole list and look at both of its
 * results, the record in PluginShared and the lines in the data folder's log. Each listener test
 * builds its own folder, shared state and lock, so nothing carries over between them.
 */
#include "lib/channel_info.h"

#include <gtest/gtest.h>

#include <thread>

#include "test_support.h"
#include "vst3/controller.h"
#include "vst3host/host_objects.h"

namespace quenlo {
namespace {

using Kind = ChannelKind::Kind;

// The other fields keep their defaults, so a row's verdict rests on the name and namespace alone.
ChannelInfo info(std::optional<std::string> name, std::optional<std::string> space) {
  ChannelInfo i;
  i.name = std::move(name);
  i.index_namespace = std::move(space);
  return i;
}

TEST(ClassifyChannel, TellsTracksFromOtherChannels) {
  struct Row {
    std::optional<std::string> name;
    std::optional<std::string> space;
    ChannelKind kind;
  };
  const Row rows[] = {
      {"Audio 01", "Audio Channel", {Kind::Track, "Audio 01"}},
      {"Audio 01", "Output Channel", {Kind::NotATrack, ""}},
      {"Bus", "Group Channel", {Kind::NotATrack, ""}},
      {"Verb", "FX Channel", {Kind::NotATrack, ""}},
      {"Mic", "Audio Input", {Kind::NotATrack, ""}},
      {"Main", "MASTER", {Kind::NotATrack, ""}},
      {"Stereo Out", "Channel", {Kind::NotATrack, ""}},
      {"Main Out 1", std::nullopt, {Kind::NotATrack, ""}},
      {"Stereo Output Bus", "Bus", {Kind::NotATrack, ""}},
      {"STEREO OUT", std::nullopt, {Kind::NotATrack, ""}},
      {std::nullopt, std::nullopt, {Kind::Unknown, ""}},
      {"", "", {Kind::Unknown, ""}},
      {std::nullopt, "Audio Channel", {Kind::Track, ""}},
      {"Drums", std::nullopt, {Kind::Track, "Drums"}},
      // Full Unicode lower-casing: the dotted capital I and a Greek capital sigma.
      {"Vox", "\xC4\xB0NPUT", {Kind::Track, "Vox"}},
      {"Vox", "\xCE\xA3 GROUP", {Kind::NotATrack, ""}},
      {"\xC3\x9C"
       "BER",
       "\xC3\x84UDIO OUTPUT",
       {Kind::NotATrack, ""}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(classify_channel(info(row.name, row.space)), row.kind)
        << row.name.value_or("<none>") << " / " << row.space.value_or("<none>");
}

TEST(ReadStringAttribute, DecodesUtf16AndTreatsEmptyAsAbsent) {
  auto list = vst3host::make<vst3host::AttributeList>();
  list->setString("name", u"Audio 01");
  list->setString("empty", u"");
  std::u16string broken = u"a";
  // A low surrogate with no high one before it is invalid UTF-16. The reader must keep the "a" and
  // put U+FFFD (EF BF BD in UTF-8) in its place, not reject the whole string.
  broken += static_cast<char16_t>(0xDC00);
  list->set_units("broken", broken);
  // Of these 300 units 256 must come back, so no unit of the limit is lost to a terminator.
  list->set_units("long", std::u16string(300, u'x'));
  EXPECT_EQ(read_string_attribute(*list, "name"), "Audio 01");
  EXPECT_EQ(read_string_attribute(*list, "empty"), std::nullopt);
  EXPECT_EQ(read_string_attribute(*list, "missing"), std::nullopt);
  EXPECT_EQ(read_string_attribute(*list, "broken"), "a\xEF\xBF\xBD");
  // Cut to what fits in 256 units.
  EXPECT_EQ(read_string_attribute(*list, "long"), std::string(256, 'x'));
}

TEST(ChannelLogLine, WritesEachValueAsSomeOrNone) {
  ChannelInfo full;
  full.name = "Audio \"01\"\\\n";
  full.index = 3;
  full.index_namespace = "Audio Channel";
  // Zero is a real value here and must print as Some(0), not None.
  full.plugin_location = 0;
  EXPECT_EQ(channel_log_line(full),
            "plugin channel: Some(\"Audio \\\"01\\\"\\\\\\n\") (Some(\"Audio Channel\") #Some(3), "
            "location Some(0))");
  EXPECT_EQ(channel_log_line(ChannelInfo{}), "plugin channel: None (None #None, location None)");
  ChannelInfo control;
  // The literal is split because a hex escape takes every hex digit after it: "\x01b" would be the
  // single character 0x1B. The 10 bytes hold U+0085 as C2 85, which is escaped as a control
  // character, while the printable C3 A9 passes through unchanged.
  control.name = std::string(
      "a\x01"
      "b\x7F"
      "c\xC2\x85"
      "d\xC3\xA9",
      10);
  EXPECT_EQ(
      channel_log_line(control),
      "plugin channel: Some(\"a\\u{1}b\\u{7f}c\\u{85}d\xC3\xA9\") (None #None, location None)");
}

TEST(ChannelContextListener, StoresTheRecordAndLogsOutsideTheObjectLock) {
  test::DataFolder data;
  PluginShared shared;
  auto list = vst3host::make<vst3host::AttributeList>();
  namespace cc = vst3::ChannelContext;
  list->setString(cc::kChannelNameKey, u"Bass");
  list->setInt(cc::kChannelIndexKey, 2);
  list->setString(cc::kChannelIndexNamespaceKey, u"Audio Channel");
  list->setInt(cc::kChannelPluginLocationKey, cc::kPostVolumeFader);
  // This value needs 33 bits; the stored colour keeps the low 32, 0xFF336699.
  list->setInt(cc::kChannelColorKey, int64_t{0x1FF336699});
  fw::ObjectLock object_lock;
  set_channel_context(*list, object_lock, shared, data.env);
  ChannelInfo stored = shared.channel_info.get();
  EXPECT_EQ(stored.name, "Bass");
  EXPECT_EQ(stored.index, 2);
  EXPECT_EQ(stored.index_namespace, "Audio Channel");
  EXPECT_EQ(stored.plugin_location, 1);
  EXPECT_EQ(stored.color, 0xFF336699u);
  auto messages = data.log_messages();
  // An assertion that ends the test, since messages[1] below would read past a shorter list.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0],
            "plugin channel: Some(\"Bass\") (Some(\"Audio Channel\") #Some(2), location Some(1))");
  EXPECT_NE(messages[1].find("plugin: channel information from Cubase"), std::string::npos);
  // The lock is free again once the call returns.
  EXPECT_TRUE(object_lock.try_lock());
  // The successful try_lock above took the lock, so it is given back before the object is
  // destroyed.
  object_lock.unlock();
}

TEST(ChannelContextListener, AHostThatGivesNothingLeavesEveryFieldAbsent) {
  test::DataFolder data;
  PluginShared shared;
  ChannelInfo earlier;
  earlier.name = "Old";
  // A record left from before shows that an empty list replaces it whole; merging would keep
  // "Old".
  shared.channel_info.set(earlier);
  auto list = vst3host::make<vst3host::AttributeList>();
  fw::ObjectLock object_lock;
  set_channel_context(*list, object_lock, shared, data.env);
  EXPECT_EQ(shared.channel_info.get(), ChannelInfo{});
  EXPECT_EQ(data.log_messages().at(0), "plugin channel: None (None #None, location None)");
  EXPECT_EQ(classify_channel(shared.channel_info.get()).kind, Kind::Unknown);
}

}  // namespace
}  // namespace quenlo
