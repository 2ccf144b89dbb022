#pragma once
// Reading the fonts and decoding the pictures ahead of the first window, on the warm-up threads.
namespace quenlo {

// Builds the font set and decodes both pictures when that has not happened yet. Writes
// "window: fonts read" with its time always, and "window: logos decoded" when that took 5 ms
// or more.
void preload_look();

}  // namespace quenlo
