#pragma once
// The inner loops of the settled stereo mix: out_c[k] = in_c[k] + g * take_c[k] on both channels
// in one pass, with wide vectors where the processor has them.
#include <cstdint>

namespace quenlo {

// in0 == out0 and in1 == out1 mix in place; otherwise the inputs, outputs and takes are apart.
struct StereoMix {
  float* out0;
  float* out1;
  const float* in0;
  const float* in1;
  const float* take0;
  const float* take1;
  float g;
  uint32_t frames;
};

void mix_stereo_plain(const StereoMix& m);
#if defined(__x86_64__)
// Only where the processor has AVX; the same samples as the plain version.
void mix_stereo_avx(const StereoMix& m);
extern const bool PROCESSOR_HAS_AVX;  // asked once, when the library is loaded
#endif

inline void mix_stereo(const StereoMix& m) {
#if defined(__x86_64__)
  if (PROCESSOR_HAS_AVX) return mix_stereo_avx(m);
#endif
  mix_stereo_plain(m);
}

}  // namespace quenlo
