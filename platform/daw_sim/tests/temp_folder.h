#pragma once
// A fresh folder for one test, removed with everything in it at the end.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace quenlo::daw_sim {

struct TempFolder {
  std::filesystem::path path = [] {
    std::string t = (std::filesystem::temp_directory_path() / "quenlo-daw-XXXXXX").string();
    return std::filesystem::path(::mkdtemp(t.data()));
  }();
  TempFolder() = default;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace quenlo::daw_sim
