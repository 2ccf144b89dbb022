/*
 * Turns a take's label into a plain ASCII file name and claims a free path by creating an empty
 * file there. reserve_take_path expects a finished file name, while reserve_midi_path cleans the
 * label itself; both leave the search for a free name to reserve_numbered_path. The unique
 * variants return the path alone, without saying whether it was claimed.
 */
#include "jobs/take_file_name.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/unicode_text.h"

namespace quenlo {
namespace fs = std::filesystem;
namespace {

// Goes on after the inserted text, so a replacement is not searched again. `from` must not be
// empty, or the loop would not end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

bool allowed(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '_' || c == '-';
}

// Every run of other characters becomes one blank, then the words are joined by single blanks.
// Bytes are enough here: every byte of a multi-byte character is outside the allowed set.
std::string plain_words(std::string_view text) {
  std::string out;
  // A blank is written only before a following character, so none leads or trails: "a/ b!" gives
  // "a b".
  bool pending_blank = false;
  for (char c : text) {
    if (!allowed(c) || c == ' ') {
      pending_blank = true;
      continue;
    }
    if (pending_blank && !out.empty()) out += ' ';
    pending_blank = false;
    out += c;
  }
  return out;
}

std::string trim_blanks(std::string s) {
  size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  return to_valid_utf8(s);
}

// "Bass — take/2" becomes "Bass - take 2.wav": the dash is replaced first, as plain_words would
// otherwise turn it into a blank.
std::string take_file_name(std::string_view label) {
  std::string text = replace_all(std::string(label), " \u2014 ", " - ");
  text = replace_all(std::move(text), " \u00B7 ", " - ");
  text = plain_words(text);
  // Only ASCII is left by now, so cutting at 128 bytes splits no character; a blank left at the
  // end goes with the trim.
  if (text.size() > 128) text.resize(128);
  text = trim_blanks(std::move(text));
  while (!text.empty() && text.back() == '-') text.pop_back();
  text = trim_blanks(std::move(text));
  // Reached for a label without usable characters, such as "!!" or "-".
  if (text.empty()) text = "Audio";
  return fmt::format("{}.wav", text);
}

bool create_new_file(const fs::path& path) {
  // O_EXCL makes the test and the creation one step, so two callers cannot both claim the same
  // name. reserve_numbered_path reads errno after a failure.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

ReservedPath reserve_numbered_path(const fs::path& folder, const std::string& first_name,
                                   const std::string& stem, std::string_view extension) {
  fs::path candidate = folder / first_name;
  for (unsigned n = 2;; ++n) {
    if (create_new_file(candidate)) return {candidate, true};
    // Only a taken name leads to another number, as in "Bass.wav", "Bass (2).wav", "Bass (3).wav";
    // a missing folder or refused access ends the search with the path unclaimed.
    if (errno != EEXIST) return {candidate, false};
    candidate = folder / fmt::format("{} ({}){}", stem, n, extension);
  }
}

ReservedPath reserve_take_path(const fs::path& folder, std::string_view file_name) {
  std::string name(file_name);
  std::string stem = utf8_lossy(fs::path(name).filename().stem().string());
  return reserve_numbered_path(folder, name, stem, ".wav");
}

fs::path unique_take_path(const fs::path& folder, std::string_view file_name) {
  return reserve_take_path(folder, file_name).path;
}

fs::path project_audio_folder(const fs::path& project_file) {
  return project_file.parent_path() / "Audio";
}

fs::path project_midi_folder(const fs::path& project_file) {
  return project_file.parent_path() / "MIDI";
}

ReservedPath reserve_midi_path(const fs::path& folder, std::string_view label) {
  std::string stem = take_file_name(label);
  stem.resize(stem.size() - 4);  // without ".wav"
  return reserve_numbered_path(folder, stem + ".mid", stem, ".mid");
}

fs::path unique_midi_path(const fs::path& folder, std::string_view label) {
  return reserve_midi_path(folder, label).path;
}

}  // namespace quenlo
