#include "lib/stereo_mix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

namespace quenlo {
namespace {

using Variant = void (*)(const StereoMix&);

// Every variant the machine can run: each must write in_c + g * take_c exactly (a multiply
// rounded, then an add rounded), for every length, alignment and both ways of handing buffers.
TEST(StereoMix, EveryVariantWritesTheInputPlusTheScaledTakeExactly) {
  std::vector<std::pair<std::string, Variant>> variants{{"plain", mix_stereo_plain},
                                                        {"chosen", mix_stereo}};
#if defined(__x86_64__)
  if (PROCESSOR_HAS_AVX) variants.emplace_back("avx", mix_stereo_avx);
#endif
  const float g = 0.7f * 0.3f;  // not a power of two: a fused multiply-add would round apart
  for (const auto& [name, mix] : variants) {
    for (uint32_t frames : {0u, 1u, 3u, 7u, 8u, 9u, 16u, 17u, 31u, 64u, 333u}) {
      for (size_t skew : {size_t{0}, size_t{1}, size_t{3}}) {  // unaligned starts
        for (bool in_place : {true, false}) {
          const size_t n = frames + skew + 8;
          std::vector<float> in0(n), in1(n), take0(n), take1(n), out0(n, -7.0f), out1(n, -7.0f);
          for (size_t i = 0; i < n; ++i) {
            in0[i] = 0.1f * static_cast<float>(i) + 1e-3f;
            in1[i] = -0.37f * static_cast<float>(i) + 3.1f;
            take0[i] = 1.0f / static_cast<float>(i + 3);
            take1[i] = 0.013f * static_cast<float>(i * i) - 2.0f;
          }
          if (in_place) out0 = in0, out1 = in1;
          float* o0 = out0.data() + skew;
          float* o1 = out1.data() + skew;
          mix({o0, o1, in_place ? o0 : in0.data() + skew, in_place ? o1 : in1.data() + skew,
               take0.data() + skew, take1.data() + skew, g, frames});
          for (size_t i = 0; i < n; ++i) {
            const bool inside = i >= skew && i < skew + frames;
            const float before0 = in_place ? in0[i] : -7.0f;
            const float before1 = in_place ? in1[i] : -7.0f;
            volatile float scaled0 = g * take0[i];  // rounded on its own, as the mix must
            volatile float scaled1 = g * take1[i];
            const float want0 = inside ? in0[i] + scaled0 : before0;
            const float want1 = inside ? in1[i] + scaled1 : before1;
            ASSERT_EQ(std::bit_cast<uint32_t>(out0[i]), std::bit_cast<uint32_t>(want0))
                << name << ", " << frames << " frames, skew " << skew << ", in place " << in_place
                << ", left sample " << i;
            ASSERT_EQ(std::bit_cast<uint32_t>(out1[i]), std::bit_cast<uint32_t>(want1))
                << name << ", " << frames << " frames, skew " << skew << ", in place " << in_place
                << ", right sample " << i;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace quenlo
