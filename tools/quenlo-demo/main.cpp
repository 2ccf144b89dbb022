// The demo's entry point: shows where the system keeps its files and writes a log line there.
#include <cstdio>

#include "engine/log.h"

int main() {
  quenlo::init_start_time();
  auto dir = quenlo::data_dir();
  quenlo::log_line("demo: started");
  quenlo::log_timing_mark("demo: data folder ready");
  std::printf("Lyvo Quenlo demo\n  data folder: %s\n  log file:    %s\n", dir.c_str(),
              (dir / "quenlo.log").c_str());
  return 0;
}
