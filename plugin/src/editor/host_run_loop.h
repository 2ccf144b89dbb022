#pragma once
// The window's frame timer and event reading on a Linux host's IRunLoop: a timer handler and an
// event handler of ours, registered with the host and unregistered before the window goes.
#include <memory>

#include "vst3/view.h"
#include "x11/editor_spawn.h"

namespace quenlo {

// Takes a reference to the run loop for as long as the answer lives.
std::unique_ptr<x11::HostRunLoop> host_run_loop(vst3::Linux::IRunLoop& loop);

}  // namespace quenlo
