/*
 * Puts pipes, folders and links where a regular file is expected, and runs a call on a worker
 * thread to see whether it comes back. The caller and the worker share one flag, guarded by a
 * mutex and announced through a condition variable. When the time is up, the caller opens the
 * pipes under the folder and drains them in short rounds. Either the worker is joined before the
 * answer is given, or the whole process ends.
 */
#include "hostile_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace quenlo::test {
namespace fs = std::filesystem;

void make_shape(const fs::path& path, Shape shape) {
  std::error_code ec;
  fs::remove_all(path, ec);
  auto fifo = [](const fs::path& at) {
    if (::mkfifo(at.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + at.string());
  };
  switch (shape) {
    case Shape::Pipe:
      fifo(path);
      break;
    case Shape::Folder:
      fs::create_directory(path);
      break;
    case Shape::LinkToPipe: {
      fs::path target = path.parent_path() / (path.filename().string() + ".pipe-target");
      // mkfifo fails on a name that exists, so a target left by an earlier call must go first; for
      // take.json it is take.json.pipe-target.
      fs::remove(target, ec);
      fifo(target);
      fs::create_symlink(target, path);
      break;
    }
    case Shape::DevZero:
      fs::create_symlink("/dev/zero", path);
      break;
  }
}

namespace {

struct Done {
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
};

bool wait_done(Done& d, std::chrono::seconds bound) {
  std::unique_lock lock(d.mutex);
  // The flag is checked before any waiting, so a body that has already finished is seen at once,
  // and a bound of zero only asks.
  return d.changed.wait_for(lock, bound, [&] { return d.done; });
}

// Opens every named pipe under folder for reading and writing (which never blocks) and reads
// what is in it, so a reader or a writer stuck on one of them can go on.
std::vector<int> release_pipes(const fs::path& folder) {
  std::vector<int> fds;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // symlink_status looks at the entry itself, so a link to a pipe is passed over; the pipe
    // make_shape puts beside it is met under its own name.
    if (!fs::is_fifo(it->symlink_status())) continue;
    int fd = ::open(it->path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) fds.push_back(fd);
  }
  return fds;
}

void drain(const std::vector<int>& fds) {
  char buf[65536];
  for (int fd : fds)
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

}  // namespace

bool returns_within(const std::function<void()>& body, const fs::path& folder,
                    std::chrono::seconds bound) {
  auto done = std::make_shared<Done>();
  std::thread worker([done, &body] {
    body();
    std::lock_guard lock(done->mutex);
    done->done = true;
    done->changed.notify_all();
  });
  if (wait_done(*done, bound)) {
    worker.join();
    return true;
  }
  std::vector<int> fds = release_pipes(folder);
  // 100 rounds of 50 ms give the body about 5 seconds more, and its finishing ends the rounds
  // early.
  for (int round = 0; round < 100 && !wait_done(*done, std::chrono::seconds(0)); ++round) {
    drain(fds);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!wait_done(*done, std::chrono::seconds(1))) {
    std::fprintf(stderr, "a call blocked on %s and could not be released\n", folder.c_str());
    std::_Exit(1);
  }
  worker.join();
  // Closed only after the join, so a writer still has a reader while it finishes.
  for (int fd : fds) ::close(fd);
  return false;
}

}  // namespace quenlo::test
