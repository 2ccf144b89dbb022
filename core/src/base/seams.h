#pragma once
// The seams through which the product reaches the world outside the process: time, sleep, the
// environment, threads, command-line tools, the web browser, the wait on a server's sockets and
// the wait for another thread's answer.
// One record carries them everywhere (the engine, the service client, every job), so a test
// replaces each once.
#include "platform/clock.h"
#include "platform/env.h"
#include "platform/opener.h"
#include "platform/socket_wait.h"
#include "platform/threads.h"
#include "platform/tool_runner.h"
#include "platform/waiter.h"

namespace quenlo {

// References: whoever makes a Seams keeps what it names alive for as long as the record is used.
struct Seams {
  const Clock& clock;
  Sleeper& sleeper;
  const Env& env;
  ThreadSpawner& spawner;
  ToolRunner& tools;
  Opener& opener;
  SocketWait& sockets;
  Waiter& waiter;
};

// The process's own seams: the real clocks, sleep, environment, threads, tools, opener, socket
// wait and waiter. Built on the first call and never destroyed. Only the places that make the
// process's engine or a plug-in instance ask for them; everything below is handed them.
const Seams& system_seams();

}  // namespace quenlo
