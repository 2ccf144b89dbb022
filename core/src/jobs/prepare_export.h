#pragma once
// The Prepare run's way to the DAWproject reader and the upload package writer: the export is
// read once, and the package is written from the project read.
#include <vector>

#include "dawproject/daw_project.h"
#include "jobs/prepare_run.h"
#include "platform/env.h"

namespace quenlo {

// Reads with read_dawproject and packs with write_upload_package, the package in the temporary
// folder that `env` names.
ExportReader dawproject_export_reader(const Env& env);

// The latest clip end over every clip of every track, from 0; NaN values are passed over.
double arrangement_length_beats(const std::vector<DawTrack>& tracks);

}  // namespace quenlo
