#pragma once
// Files for record tests: a fresh folder per test, raw bytes in and out, golden files, and the
// check that damaged record files fall back without being touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.h"

namespace quenlo::test {

using TempFolder = TempDir;

inline void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::optional<std::string> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline unsigned permission_bits(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A test fixture file kept beside the tests in golden/.
inline std::string golden(std::string_view name) {
  auto path = std::filesystem::path(QUENLO_CORE_TESTS_DIR) / "golden" / name;
  return read_bytes(path).value_or("<missing golden file " + path.string() + ">");
}

struct DamagedFile {
  const char* name;
  std::string text;
};

// Each text, as the record file `file_name`, loads as `fallback` (through load(folder)), and the
// folder afterwards holds just that file, unchanged.
template <class Load, class R>
void expect_damaged_files_fall_back(std::string_view file_name,
                                    const std::vector<DamagedFile>& cases, Load load,
                                    const R& fallback) {
  for (const auto& c : cases) {
    TempFolder dir;
    write_bytes(dir / file_name, c.text);
    EXPECT_EQ(load(dir.path()), fallback) << c.name;
    EXPECT_EQ(read_bytes(dir / file_name), c.text) << c.name << ": the file stays as it was";
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{std::string(file_name)}) << c.name;
  }
}

// `n` bytes that look random and are the same for the same seed.
inline std::string random_bytes(size_t n, unsigned seed = 7) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xFF);
  return out;
}

}  // namespace quenlo::test
