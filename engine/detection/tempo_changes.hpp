// Where the tempo really changes: the stretches of steady tempo in the
// tracker's beats.
//
// The local tempo at each tracked beat is the span of the sixteen intervals
// around it. A stretch ends where eight beats in a row run more than 1.5 %
// away from the stretch's tempo, counting half and double time (within 3 %)
// as the same tempo, since the tracker may change octave without the music
// doing so. Stretches of fewer than 32 beats (eight bars of four) join the
// one before, and
// neighbours whose median tempos differ by less than 0.8 % merge (a tracker
// slip in a break reads as a brief change that is not one). Gradual drift
// shows as a run of stretches.
#pragma once

#include <span>
#include <vector>

namespace segue::detection {

struct TempoStretch {
  double start_seconds = 0.0;
  double end_seconds = 0.0;
  double bpm = 0.0;  // the tracker's median over the stretch
};

// The stretches cover [0, duration_seconds) end to end; one stretch when
// the tempo holds or there are too few beats to tell. Allocates.
std::vector<TempoStretch> split_tempo(std::span<const double> tracked_beats_seconds, double duration_seconds);

}  // namespace segue::detection
