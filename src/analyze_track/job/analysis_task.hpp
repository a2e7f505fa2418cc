// The records one call of analyzeTrack hands to its job and gets back. The
// task holds owned copies only, so the job may run on any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/buffer.hpp"
#include "engine/detection/track_analysis.hpp"
#include "engine/error.hpp"

namespace segue::analyze_track {

struct AnalyzeTrackTask {
  std::vector<Channel> channels;  // planar PCM, all of one length, NaN and infinities zeroed
  std::uint32_t sample_rate = 0;  // Hz
  detection::DetectionSettings settings;
};

using AnalyzeTrackOutcome = Result<detection::TrackAnalysis>;

// The compute step: the engine's analysis of the task's audio. Never calls
// Node-API; engine failures come back as the outcome's error.
AnalyzeTrackOutcome run_analysis(const AnalyzeTrackTask& task);

}  // namespace segue::analyze_track
