/*
 * Connects the Prepare run to the DAWproject code: the reader it returns loads an export once,
 * hands back the facts about it, and adds a function that later packs that same loaded project.
 */
#include "jobs/prepare_export.h"

#include <cmath>
#include <memory>

#include "dawproject/read_dawproject.h"
#include "dawproject/upload_package.h"

namespace quenlo {

ExportReader dawproject_export_reader(const Env& env) {
  // Only the address of `env` is kept, here and in write_package, so it must outlive both.
  return [env = &env](const std::filesystem::path& export_path,
                      const std::filesystem::path& staging_dir,
                      std::optional<double> host_tempo) -> std::expected<ReadExport, std::string> {
    auto read = read_dawproject(export_path, staging_dir, host_tempo, *env);
    if (!read) return std::unexpected(read.error());
    // Shared ownership keeps the project alive after the reader returns, for as long as any copy
    // of write_package exists.
    auto project = std::make_shared<DawProject>(std::move(*read));
    ReadExport facts;
    facts.name = project->name;
    facts.tempo = project->tempo;
    facts.ts_num = project->time_sig_numerator;
    facts.ts_den = project->time_sig_denominator;
    facts.length_beats = arrangement_length_beats(project->tracks);
    facts.left_out_audio_bytes = project->left_out_audio_bytes;
    facts.write_package = [project, env](const std::string& name,
                                         const std::map<std::string, std::string>& held) {
      // Renames the shared project itself, so the name stays changed for later calls.
      project->name = name;
      return write_upload_package(*project, held, !held.empty(),
                                  PackageOptions{.env = *env, .limits = {}});
    };
    return facts;
  };
}

double arrangement_length_beats(const std::vector<DawTrack>& tracks) {
  double length = 0.0;
  for (const DawTrack& track : tracks)
    for (const DawClip& clip : track.clips) {
      // Clips at 0 + 4 and 8 + 2 beats give 10. With no clips, or only ends below zero, the result
      // is 0.
      double end = clip.start_beats + clip.length_beats;
      if (!std::isnan(end) && end > length) length = end;
    }
  return length;
}

}  // namespace quenlo
