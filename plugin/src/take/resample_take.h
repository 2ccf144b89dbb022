#pragma once
// Converts a take's two channels from the file's sample rate to the host's.
#include <vector>

namespace quenlo {

struct TakeSamples {
  std::vector<float> left;
  std::vector<float> right;
};

// Four-point cubic Hermite interpolation with Catmull-Rom tangents, in 32-bit floats. The
// output holds round(n * host_rate / source_rate) frames; the lists come back unchanged when
// the rates agree or there is nothing to convert. The length of `left` counts for both channels;
// a shorter `right` reads as silence past its end.
TakeSamples resample_take(TakeSamples in, double source_rate, double host_rate);
// The same conversion into new lists, leaving `in` as it is (a copy of it when nothing converts).
TakeSamples resampled_take(const TakeSamples& in, double source_rate, double host_rate);

}  // namespace quenlo
