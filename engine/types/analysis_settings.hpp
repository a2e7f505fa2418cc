// The analysis stage's settings and their defaults. The planner's
// configuration carries them (PlannerConfig::analysis); the record lives
// here so that the analysis stage reads it without depending on the planner.
#pragma once

#include <cstdint>

namespace segue {

struct AnalysisSettings {
  std::uint64_t window_size = 2048;  // mono samples per analysis window
  std::uint64_t hop_size = 512;      // mono samples between window starts
  float low_split_hz = 200.0f;
  float high_split_hz = 2000.0f;
  // Standard deviations above the mean flux that count as an onset.
  float onset_sensitivity = 1.5f;
  std::uint32_t bars_per_phrase = 4;  // 0 counts as 1
};

}  // namespace segue
