#include "jobs/take_wav_source.h"

namespace quenlo {

// Stands in until the ranged take download is wired in; fails so callers take their error path.
std::expected<Bytes, std::string> take_wav_from_lyvo(const SharedSession&, const std::string&,
                                                     const ApiContext&) {
  return std::unexpected(std::string("Downloading a take's WAV from Lyvo isn't connected yet."));
}

}  // namespace quenlo
