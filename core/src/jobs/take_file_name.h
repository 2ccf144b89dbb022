#pragma once
// Where a take's file lands: a name made from its label that is safe in any folder, and a
// path in a folder that overwrites nothing.
#include <filesystem>
#include <string>
#include <string_view>

namespace quenlo {

// The label as a plain-ASCII file name ending in ".wav"; "Audio.wav" when nothing is left.
std::string take_file_name(std::string_view label);

// folder/file_name, or "<stem> (n).wav" for n = 2, 3, ... when that is taken. The returned
// file has been created empty and exclusively, so a second caller cannot get the same name.
// When a candidate cannot be created for another reason than existing (a missing or
// unwritable folder), that candidate is returned and the caller's write reports the fault.
std::filesystem::path unique_take_path(const std::filesystem::path& folder,
                                       std::string_view file_name);

// A free name in a folder, and whether this call created the (empty) file there. Only a
// created file is the caller's to remove again when its write fails.
struct ReservedPath {
  std::filesystem::path path;
  bool created = false;
};

// Creates an empty file at path, only if nothing is there; false with errno set otherwise.
bool create_new_file(const std::filesystem::path& path);

// As unique_take_path for any extension: first folder/first_name, then "<stem> (n)<ext>".
ReservedPath reserve_numbered_path(const std::filesystem::path& folder,
                                   const std::string& first_name, const std::string& stem,
                                   std::string_view extension);
ReservedPath reserve_take_path(const std::filesystem::path& folder, std::string_view file_name);
ReservedPath reserve_midi_path(const std::filesystem::path& folder, std::string_view label);

// The folders of a Cubase project that receive take files: "Audio" and "MIDI" beside the
// project file.
std::filesystem::path project_audio_folder(const std::filesystem::path& project_file);
std::filesystem::path project_midi_folder(const std::filesystem::path& project_file);

// A new MIDI file for a take in folder: "<name>.mid", else "<name> (n).mid", with the name
// from take_file_name of the label; created empty and exclusively, as unique_take_path.
std::filesystem::path unique_midi_path(const std::filesystem::path& folder, std::string_view label);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quenlo
