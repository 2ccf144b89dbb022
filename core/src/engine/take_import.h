#pragma once
// Importing a take from the history into the Cubase project: its WAV goes into the project's
// Audio folder, and with an insert wish onto a track afterwards.
#include <optional>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace quenlo {

inline constexpr std::string_view NO_PROJECT_FOR_TAKE =
    "Save your project in Cubase first, so the take has a folder to go into.";

// Queues the insert of a WAV already in the project, or starts the job that saves it there.
// Called with the engine lock held; results come back as worker events.
// A wish is present when the take is to go onto a track once its WAV is in the project.
void import_take_wav(Engine& engine, std::string_view request_id, std::string_view clip_id,
                     std::optional<InsertWish> wish);

}  // namespace quenlo
