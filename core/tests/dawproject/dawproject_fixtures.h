#pragma once
// Fixtures for the DAWproject tests: archives written by Python's zipfile (an independent
// writer), schema checks with xmllint, and project.xml text built from parts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/tool_runner.h"
#include "temp_dir.h"
#include "test_files.h"

namespace quenlo::test {

inline std::filesystem::path dawproject_fixture(std::string_view name) {
  return std::filesystem::path(QUENLO_CORE_TESTS_DIR) / "dawproject" / "fixtures" / name;
}

inline std::string dawproject_fixture_text(std::string_view name) {
  return read_bytes(dawproject_fixture(name)).value_or("");
}

// Runs fixtures/make_zip.py on the job (see its description); true when it succeeded.
inline ::testing::AssertionResult write_archives(const nlohmann::json& job) {
  ToolRun run;
  run.path = "/usr/bin/python3";
  run.args = {dawproject_fixture("make_zip.py").string()};
  run.stdin_text = job.dump();
  run.timeout = std::chrono::seconds(60);
  auto result = system_tool_runner().run(run);
  if (!result) return ::testing::AssertionFailure() << result.error();
  if (!result->ok()) return ::testing::AssertionFailure() << result->err;
  return ::testing::AssertionSuccess();
}

// An archive entry of text.
inline nlohmann::json text_entry(const std::string& name, const std::string& text) {
  return {{"name", name}, {"text", text}};
}

// A 16-bit WAV entry of a sine tone.
inline nlohmann::json wav_entry(const std::string& name, int rate, int channels, int frames) {
  return {{"name", name}, {"wav", {{"rate", rate}, {"channels", channels}, {"frames", frames}}}};
}

// Writes a DAWproject holding project.xml and the further entries.
inline ::testing::AssertionResult write_dawproject(
    const std::filesystem::path& path, const std::string& project_xml,
    nlohmann::json entries = nlohmann::json::array()) {
  entries.insert(entries.begin(), text_entry("project.xml", project_xml));
  return write_archives({{"zips", {{{"path", path.string()}, {"entries", entries}}}}});
}

// xmllint's verdict on the files against the format's own schema.
inline ::testing::AssertionResult valid_against_schema(
    const std::vector<std::filesystem::path>& files, std::string_view schema = "Project.xsd") {
  ToolRun run;
  run.path = "/usr/bin/xmllint";
  run.args = {"--noout", "--schema", (dawproject_fixture("format") / schema).string()};
  for (const auto& f : files) run.args.push_back(f.string());
  run.timeout = std::chrono::seconds(60);
  auto result = system_tool_runner().run(run);
  if (!result) return ::testing::AssertionFailure() << result.error();
  if (!result->ok()) return ::testing::AssertionFailure() << result->err;
  return ::testing::AssertionSuccess() << result->err;
}

// xmllint's verdict on whether the text is well-formed XML.
inline ::testing::AssertionResult well_formed_xml(const std::string& text) {
  TempDir tmp;
  write_bytes(tmp / "document.xml", text);
  ToolRun run;
  run.path = "/usr/bin/xmllint";
  run.args = {"--noout", (tmp / "document.xml").string()};
  // Large documents on a machine busy with sanitizer builds can take longer than a tool's usual
  // ten seconds; the test's own time limit bounds it.
  run.timeout = std::chrono::minutes(2);
  auto result = system_tool_runner().run(run);
  if (!result) return ::testing::AssertionFailure() << result.error();
  if (result->timed_out) return ::testing::AssertionFailure() << "xmllint timed out";
  if (!result->ok()) return ::testing::AssertionFailure() << result->err;
  return ::testing::AssertionSuccess();
}

inline std::string dawproject_golden(std::string_view name) {
  return read_bytes(std::filesystem::path(QUENLO_CORE_TESTS_DIR) / "dawproject" / "golden" / name)
      .value_or("<missing golden file>");
}

// A whole project.xml that the format's schema accepts when its parts do.
inline std::string project_xml(
    const std::string& structure, const std::string& arrangement,
    const std::string& transport =
        R"(<Tempo unit="bpm" value="120"/><TimeSignature numerator="4" denominator="4"/>)") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Project version=\"1.0\">\n"
         "  <Application name=\"Test\" version=\"1.0\"/>\n"
         "  <Transport>" +
         transport +
         "</Transport>\n"
         "  <Structure>" +
         structure +
         "</Structure>\n"
         "  <Arrangement id=\"arr\">" +
         arrangement +
         "</Arrangement>\n"
         "</Project>\n";
}

// One regular track with a channel: <Track ...><Channel ...>{channel}</Channel></Track>.
inline std::string track_xml(const std::string& id, const std::string& name,
                             const std::string& content_type, const std::string& channel = "",
                             const std::string& extra_attributes = "") {
  return "<Track id=\"" + id + "\" name=\"" + name + "\" contentType=\"" + content_type + "\" " +
         extra_attributes + "><Channel role=\"regular\" id=\"" + id + "-ch\">" + channel +
         "</Channel></Track>";
}

// The lane of one track: <Lanes track=...><Clips>{clips}</Clips></Lanes>.
inline std::string lane_xml(const std::string& track_id, const std::string& clips,
                            const std::string& attributes = "") {
  return "<Lanes track=\"" + track_id + "\" id=\"lane-" + track_id + "\" " + attributes +
         "><Clips id=\"clips-" + track_id + "\">" + clips + "</Clips></Lanes>";
}

// The arrangement's one outer Lanes element around the tracks' lanes.
inline std::string lanes_xml(const std::string& lanes, const std::string& time_unit = "beats") {
  return "<Lanes timeUnit=\"" + time_unit + "\" id=\"lanes\">" + lanes + "</Lanes>";
}

}  // namespace quenlo::test
