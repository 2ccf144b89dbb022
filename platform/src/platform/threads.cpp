#include "platform/threads.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace quenlo {
namespace {

class RealSpawner final : public ThreadSpawner {
 public:
  std::expected<void, std::string> spawn(const std::string& name,
                                         std::function<void()> body) override {
    try {
      std::thread([name, body = std::move(body)]() mutable {
        if (!name.empty()) set_current_thread_name(name);  // unnamed workers keep the default
        try {
          body();
        } catch (...) {
          // A fault that escapes a worker would end the host's whole process. Jobs report their
          // own failures; all that is left to do here is to end this thread quietly.
        }
      }).detach();
      return {};
    } catch (const std::system_error& e) {
      return std::unexpected(std::string(e.what()));
    }
  }
};

}  // namespace

ThreadSpawner& system_spawner() {
  static auto* spawner = new RealSpawner();
  return *spawner;
}

std::string linux_thread_name(const std::string& name) {
  if (name.size() <= 15) return name;
  size_t cut = 15;
  // Step back over UTF-8 continuation bytes so the cut lands on a character boundary.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut);
}

void set_current_thread_name(const std::string& name) {
  pthread_setname_np(pthread_self(), linux_thread_name(name).c_str());
}

}  // namespace quenlo
