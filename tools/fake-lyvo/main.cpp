// Runs the fake Lyvo service until interrupted, for local runs of the plug-in or the host tool:
//   fake-lyvo [folder]
// writes the test CA to <folder>/ca.pem (a fresh folder under /tmp when none is given) and prints
// the two variables that point the system at it.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

#include "fake_lyvo/fake_lyvo.h"

namespace {

std::filesystem::path output_folder(int argc, char** argv) {
  if (argc > 1) {
    std::filesystem::create_directories(argv[1]);
    return argv[1];
  }
  std::string pattern = (std::filesystem::temp_directory_path() / "fake-lyvo-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("cannot make a folder under /tmp");
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Blocked before any thread starts so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    std::filesystem::path folder = output_folder(argc, argv);
    quenlo::fake::FakeLyvo fake;
    std::filesystem::path ca_file = folder / "ca.pem";
    std::ofstream(ca_file) << fake.ca_pem();
    std::printf("LYVO_QUENLO_TEST_API_BASE=%s\nLYVO_QUENLO_TEST_CA_FILE=%s\n",
                fake.base_url().c_str(), ca_file.c_str());
    std::printf("(the test hooks act only while LYVO_CUBASE_QUENLO_DATA is set; Ctrl-C stops)\n");
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop_signals, &sig);
    fake.stop();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fake-lyvo: %s\n", e.what());
    return 1;
  }
}
