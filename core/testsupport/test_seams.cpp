/*
 * Gives tests doubles for waiting, networking and the Keychain tool. The shell stub and its
 * wrapper talk only through files in one folder: settings written before a call steer it, and its
 * records are read back by call number, counted from 1. The blocking runner instead works between
 * threads, with one mutex and one condition variable shared by the thread making a save and the
 * test that holds and releases it.
 */
#include "test_seams.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>
#include <thread>

#include "temp_dir.h"

namespace quenlo::test {

void RecordingSleeper::sleep_for(std::chrono::nanoseconds d) {
  {
    // The lock covers only the list and is released before the clock moves, so nothing that runs
    // during the advance can deadlock on it. The cast drops fractions: a pause of 1.5 ms is
    // recorded as 1 ms, while the clock still moves by 1.5 ms.
    std::lock_guard lock(mutex_);
    pauses_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d));
  }
  clock_.advance(d);
}

std::vector<std::chrono::milliseconds> RecordingSleeper::pauses() const {
  std::lock_guard lock(mutex_);
  return pauses_;
}

ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still zero here, which asks the kernel for a free one; getsockname then
  // writes the chosen port back into addr.
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no loopback port");
  port_ = ntohs(addr.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) ::close(fd_);
}

std::string ClosedPort::https_base() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

namespace {

// The call is recorded before "hang" is looked at, so a hung call still counts. Reading standard
// input goes on until the caller closes it, and exec puts the sleep in the shell's own process, so
// killing that process ends the sleep too.
constexpr const char* STUB_SCRIPT = R"SH(#!/bin/sh
dir=$(dirname "$0")
n=$(cat "$dir/calls" 2>/dev/null || echo 0)
n=$((n + 1))
echo "$n" > "$dir/calls"
: > "$dir/argv.$n"
for a in "$@"; do printf '%s\n' "$a" >> "$dir/argv.$n"; done
cat > "$dir/stdin.$n"
if [ -f "$dir/hang" ]; then exec sleep 60; fi
case "$1" in
  find-generic-password)
    [ -f "$dir/item" ] || exit 44
    cat "$dir/item"
    echo
    exit 0 ;;
  -i)
    [ -f "$dir/add-stderr" ] && cat "$dir/add-stderr" >&2
    exit "$(cat "$dir/add-exit" 2>/dev/null || echo 0)" ;;
  delete-generic-password)
    exit 0 ;;
esac
exit 1
)SH";

}  // namespace

SecurityStub::SecurityStub(const std::filesystem::path& folder) : folder_(folder) {
  std::filesystem::create_directories(folder_);
  path_ = (folder_ / "security").string();
  write_file(path_, STUB_SCRIPT);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
}

int SecurityStub::calls() const {
  std::string text = read_file(folder_ / "calls");
  return text.empty() ? 0 : std::stoi(text);
}

// Splits at line breaks, so an argument that contains one comes back as several entries; an empty
// argument stays as an empty string.
std::vector<std::string> SecurityStub::argv(int call) const {
  std::vector<std::string> out;
  std::istringstream in(read_file(folder_ / ("argv." + std::to_string(call))));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string SecurityStub::stdin_text(int call) const {
  return read_file(folder_ / ("stdin." + std::to_string(call)));
}

void SecurityStub::set_item(const std::string& text) const {
  write_file(folder_ / "item", text);
}
void SecurityStub::set_add_exit(int code) const {
  write_file(folder_ / "add-exit", std::to_string(code));
}
void SecurityStub::set_add_stderr(const std::string& text) const {
  write_file(folder_ / "add-stderr", text);
}
void SecurityStub::set_hang() const {
  write_file(folder_ / "hang", "1");
}

std::expected<ToolResult, std::string> BlockingKeychain::run(const ToolRun& run) {
  const std::string command = run.args.empty() ? std::string() : run.args[0];
  std::unique_lock lock(mutex_);
  ToolResult result;
  if (command == "-i") {
    ++saves_;
    changed_.notify_all();
    // Waiting gives up the mutex, which lets wait_for_save see the new count and release_saves set
    // the flag.
    changed_.wait(lock, [&] { return released_; });
    result.exit_code = 1;
    result.err = "the keychain refuses";
  } else if (command == "delete-generic-password") {
    ++deletes_;
    changed_.notify_all();
    result.exit_code = 0;
  } else {
    result.exit_code = 44;  // no such item
  }
  return result;
}

bool BlockingKeychain::wait_for_save(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return saves_ > 0; });
}

bool BlockingKeychain::wait_for_delete(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return deletes_ > 0; });
}

void BlockingKeychain::release_saves() {
  std::lock_guard lock(mutex_);
  released_ = true;
  // Held saves and both kinds of waiter share this condition variable, so waking just one thread
  // could pick one whose condition is still false.
  changed_.notify_all();
}

bool sign_out_while_saving(BlockingKeychain& keychain, const std::filesystem::path& stored_file,
                           const std::function<void()>& save,
                           const std::function<void()>& sign_out) {
  std::thread saver(save);
  // The sign-out starts only after this wait, or it could finish before there is a save to race
  // with. A timeout doesn't return early, because both threads must still be joined.
  bool held = keychain.wait_for_save(std::chrono::seconds(20));
  std::thread signing_out(sign_out);
  // A sign-out that does not wait for the save deletes the stored copy now, before the save
  // lands; one that waits leaves it until the save is done.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::filesystem::exists(stored_file) && std::chrono::steady_clock::now() < until)
    system_sleeper().sleep_for(std::chrono::milliseconds(1));
  // The release must come before the joins: the saver is blocked in run, and a sign-out that waits
  // for the save is blocked behind it.
  keychain.release_saves();
  saver.join();
  signing_out.join();
  return held;
}

std::string hex_decode(std::string_view hex) {
  std::string out;
  // An odd last digit is dropped: "4a6f7" gives "Jo". Writing the bound as i + 1 also keeps an
  // empty input from wrapping around below zero.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

}  // namespace quenlo::test
