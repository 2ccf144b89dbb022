#include "jobs/take_file_name.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

namespace quenlo {
namespace fs = std::filesystem;
namespace {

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

// The length of the UTF-8 sequence at i when it is well formed, else the length of its
// longest ill-formed start (at least 1), which one U+FFFD replaces.
struct Utf8Step {
  size_t length;
  bool valid;
};

Utf8Step utf8_step(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char lead = byte(i);
  if (lead < 0x80) return {1, true};
  if (lead < 0xC2 || lead > 0xF4) return {1, false};
  size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
  // Some lead bytes narrow the range of the second byte (no overlong forms, no surrogates).
  unsigned char lo = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
  unsigned char hi = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
  for (size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return {k, false};
    unsigned char c = byte(i + k);
    if (k == 1 ? (c < lo || c > hi) : (c < 0x80 || c > 0xBF)) return {k, false};
  }
  return {len, true};
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    Utf8Step step = utf8_step(s, i);
    if (step.valid)
      out.append(s.substr(i, step.length));
    else
      out += "\xEF\xBF\xBD";
    i += step.length;
  }
  return out;
}

std::string take_file_name(std::string_view label) {
  std::string text = replace_all(std::string(label), " \u2014 ", " - ");
  text = replace_all(std::move(text), " \u00B7 ", " - ");
  text = plain_words(text);
  if (text.size() > 128) text.resize(128);
  text = trim_blanks(std::move(text));
  while (!text.empty() && text.back() == '-') text.pop_back();
  text = trim_blanks(std::move(text));
  if (text.empty()) text = "Audio";
  return fmt::format("{}.wav", text);
}

ReservedPath reserve_numbered_path(const fs::path& folder, const std::string& first_name,
                                   const std::string& stem, std::string_view extension) {
  fs::path candidate = folder / first_name;
  for (unsigned n = 2;; ++n) {
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return {candidate, true};
    }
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
