// The QM DSP library's tempo tracker over the frame onsets: beat times that
// follow the music (changes and drift included) but sit on ~11.6 ms frames,
// so they are the starting point of the grid fit, never the grid itself.
//
// Without a hint the tracker leans to 120 BPM: it halves tempos from about
// 160 BPM and doubles those near 70; a hint within about 15 % of the true
// tempo keeps it in the right octave.
#pragma once

#include <optional>
#include <vector>

#include "engine/detection/onset_signal.hpp"

namespace segue::detection {

struct TrackedBeats {
  std::vector<double> times_seconds;  // increasing
  double median_bpm = 0.0;            // of the tracker's beat periods; 0 if none
};

// Fewer than a few seconds of frames give no beats. Allocates.
TrackedBeats track_beats(const FrameOnsets& onsets, std::optional<double> hint_bpm);

}  // namespace segue::detection
