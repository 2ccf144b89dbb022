#pragma once
// Reading the fonts and decoding the pictures ahead of the first window, on the warm-up threads.
#include "platform/clock.h"
#include "platform/env.h"

namespace quenlo {

// Builds the font set and decodes both pictures when that has not happened yet. Writes
// "window: fonts read" with its time always, and "window: logos decoded" when that took 5 ms
// or more; timed on `clock`, logged in `env`'s data folder.
void preload_look(const Env& env, const Clock& clock);

}  // namespace quenlo
