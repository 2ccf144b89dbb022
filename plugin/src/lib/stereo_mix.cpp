#include "lib/stereo_mix.h"

namespace quenlo {
namespace {

// Two vectors a step: the loads of the take, which streams from memory, overlap better.
[[gnu::always_inline]] inline void add_in_place(float* __restrict out0, float* __restrict out1,
                                                const float* __restrict take0,
                                                const float* __restrict take1, float g,
                                                uint32_t frames) {
#pragma GCC unroll 2
  for (uint32_t k = 0; k < frames; ++k) {
    out0[k] += g * take0[k];
    out1[k] += g * take1[k];
  }
}

[[gnu::always_inline]] inline void add_apart(float* __restrict out0, float* __restrict out1,
                                             const float* __restrict in0,
                                             const float* __restrict in1,
                                             const float* __restrict take0,
                                             const float* __restrict take1, float g,
                                             uint32_t frames) {
#pragma GCC unroll 2
  for (uint32_t k = 0; k < frames; ++k) {
    out0[k] = in0[k] + g * take0[k];
    out1[k] = in1[k] + g * take1[k];
  }
}

[[gnu::always_inline]] inline void mix(const StereoMix& m) {
  if (m.in0 == m.out0)
    add_in_place(m.out0, m.out1, m.take0, m.take1, m.g, m.frames);
  else
    add_apart(m.out0, m.out1, m.in0, m.in1, m.take0, m.take1, m.g, m.frames);
}

#if defined(__x86_64__)
bool processor_has_avx() {
  __builtin_cpu_init();  // may run before the runtime's own constructors
  return __builtin_cpu_supports("avx") != 0;
}
#endif

}  // namespace

void mix_stereo_plain(const StereoMix& m) {
  mix(m);
}

#if defined(__x86_64__)
// Eight samples a step. Separate multiplies and adds (no fused multiply-add), so every sample
// comes out as the plain version makes it.
[[gnu::target("avx")]] void mix_stereo_avx(const StereoMix& m) {
  mix(m);
}

const bool PROCESSOR_HAS_AVX = processor_has_avx();
#endif

}  // namespace quenlo
