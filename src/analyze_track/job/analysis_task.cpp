/*
 * Wraps the task's channels and rate in an AudioBuffer, returning its creation error unchanged,
 * else the engine's track analysis.
 */
#include <utility>

#include "src/analyze_track/job/analysis_task.hpp"

namespace segue::analyze_track {

AnalyzeTrackOutcome run_analysis(const AnalyzeTrackTask& task) {
  auto audio = AudioBuffer::create(task.channels, task.sample_rate);
  if (!audio) return std::unexpected(audio.error());
  return detection::analyze_track(*audio, task.settings);
}

}  // namespace segue::analyze_track
