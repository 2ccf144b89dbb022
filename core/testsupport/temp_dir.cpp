/*
 * Creates a uniquely named folder for a test and clears it away afterwards, with small helpers to
 * read, write and inspect files. Cleaning up reports no errors, so a folder that cannot be removed
 * does not fail the test.
 */
#include "temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quenlo::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quenlo-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X characters in place, so pattern holds the real
  // path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal works.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Each folder is made accessible before increment steps into it, so the order matters for nested
  // ones.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Keeps the set-id and sticky bits besides the nine permission bits; 0 also stands for a failed
  // stat.
  return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace quenlo::test
