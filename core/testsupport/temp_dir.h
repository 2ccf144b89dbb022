#pragma once
// A fresh folder per test, removed with everything in it when the test ends.
#include <filesystem>
#include <string>
#include <string_view>

namespace quenlo::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);
// Permission bits of a file (e.g. 0600).
unsigned file_mode(const std::filesystem::path& path);

}  // namespace quenlo::test
