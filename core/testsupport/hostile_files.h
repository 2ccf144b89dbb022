#pragma once
// What a hostile data folder or project may hold where a regular file belongs, and a guard that
// a call still returns when one stands there. A blocked call fails the test instead of hanging it.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quenlo::test {

enum class Shape {
  Pipe,        // a named pipe without a writer: a blocking open waits for ever
  Folder,      // a directory
  LinkToPipe,  // a symbolic link to a named pipe beside it
  DevZero,     // a symbolic link to /dev/zero: reads never end
};

struct ShapeCase {
  const char* name;
  Shape shape;
};

inline const std::vector<ShapeCase>& hostile_shapes() {
  static const std::vector<ShapeCase> shapes = {{"pipe", Shape::Pipe},
                                                {"folder", Shape::Folder},
                                                {"link to a pipe", Shape::LinkToPipe},
                                                {"/dev/zero", Shape::DevZero}};
  return shapes;
}

// Puts the shape at path (its folder must exist; whatever stood there is removed first).
void make_shape(const std::filesystem::path& path, Shape shape);

// Far above what any of these calls needs; it only tells a blocked call from a finished one.
inline constexpr std::chrono::seconds HANG_BOUND{30};

// Runs body on a thread of its own. True when it returned within `bound`. Otherwise the named
// pipes under `folder` are opened from both ends and drained so that it can go on; when it still
// does not return, the process ends, since the thread would outlive what the test lent it.
bool returns_within(const std::function<void()>& body, const std::filesystem::path& folder,
                    std::chrono::seconds bound = HANG_BOUND);

}  // namespace quenlo::test
