// The one signal every detector reads: the track mixed to mono at the
// analysis rate.
//
// The trackers below are tuned for 44.1 kHz and ~11.6 ms frames (their
// tempo windows and decimators are fixed in frames), so every track is
// brought to 44.1 kHz first: a mono average of the channels (32-bit), then
// the engine's resampler when the source rate differs.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/audio/buffer.hpp"
#include "engine/error.hpp"

namespace segue::detection {

inline constexpr std::uint32_t kAnalysisRate = 44100;

struct AnalysisSignal {
  std::vector<float> mono;  // kAnalysisRate frames per second
  double source_duration_seconds = 0.0;
};

// Errors: the resampler's EngineError::dsp. Allocates the mono copy (and
// the resampler's output when the rate differs).
Result<AnalysisSignal> make_analysis_signal(const AudioBuffer& audio);

}  // namespace segue::detection
