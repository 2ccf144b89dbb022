#pragma once
// Per-instance host parameters and the two fields saved with the project: the editor window's
// size ("editor-state") and the take placed on the channel ("channel-take").
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/param.h"
#include "framework/plugin.h"

namespace quenlo {

struct WindowSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The sizes the editor window may take; a restored size is brought into this range.
inline constexpr WindowSize kDefaultWindowSize{560, 680};
inline constexpr WindowSize kMinWindowSize{420, 520};
inline constexpr WindowSize kMaxWindowSize{1600, 1400};

// Shared by the parameters record and the editor object. The size is one atomic value, so a
// reader never mixes a width from one size with a height from another.
class EditorWindowState {
 public:
  WindowSize size() const;
  void set_size(WindowSize size);
  std::optional<WindowSize> requested_size() const;
  void set_requested_size(std::optional<WindowSize> size);
  std::atomic<bool> open{false};

 private:
  std::atomic<uint64_t> size_{pack(kDefaultWindowSize)};
  mutable std::mutex requested_mutex_;
  std::optional<WindowSize> requested_;
  static constexpr uint64_t pack(WindowSize s) { return (uint64_t{s.width} << 32) | s.height; }
};

struct ChannelTake {
  std::string clip;  // empty when no take is placed
  std::string wav;
  std::string name;
  double start_beats = 0.0;
  double end_beats = 0.0;
  bool operator==(const ChannelTake&) const = default;
};

struct ChannelParams {
  explicit ChannelParams(std::shared_ptr<EditorWindowState> window);

  fw::Param bypass;
  fw::Param take_on;
  fw::Param take_volume;
  fw::Param input_on;
  std::shared_ptr<EditorWindowState> editor_state;

  ChannelTake channel_take() const;
  void set_channel_take(ChannelTake take);

 private:
  mutable std::mutex channel_take_mutex_;
  ChannelTake channel_take_;
};

// take_volume's texts: gain in dB with one decimal; typed dB (with or without "dB"/"dBFS").
std::string take_volume_text(float gain);
std::optional<float> take_volume_from_text(std::string_view text);

std::vector<fw::ParamEntry> param_map(ChannelParams& params);
std::map<std::string, std::string> serialize_fields(const ChannelParams& params);
void deserialize_fields(ChannelParams& params, const std::map<std::string, std::string>& fields);

// The persisted field texts, both ways.
std::string editor_state_json(WindowSize size);
std::string channel_take_json(const ChannelTake& take);
std::optional<WindowSize> parse_editor_state(std::string_view text);
std::optional<ChannelTake> parse_channel_take(std::string_view text);

}  // namespace quenlo
