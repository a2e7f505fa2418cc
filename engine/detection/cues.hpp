// Per-bar levels and the cue windows they imply.
//
// The body level is the 80th percentile of the bar levels (robust to a few
// loud hits and to long quiet stretches). A bar belongs to the body when it
// is within 8 dB of that level. mix-in is the first downbeat from which
// three bars in a row belong to the body; mix-out is the downbeat after the
// last such run of three, pulled back to where a fade-out starts. A fade is
// judged on the bar levels smoothed by a median of three (so an accent, a
// fill or one quiet bar inside it changes nothing): the level ends 9 dB or
// more under the body and stays there, and the fade starts after the last
// bar within 0.5 dB of the music just before the decline (see fade_start in
// cues.cpp).
#pragma once

#include <span>
#include <vector>

#include "engine/detection/onset_signal.hpp"
#include "engine/detection/track_analysis.hpp"

namespace segue::detection {

// RMS of each bar in dBFS (floored at -120); bar i spans downbeats[i] to
// downbeats[i + 1], the last one as long as the one before it (or to the
// end of the track when there is only one).
std::vector<double> bar_levels_db(const FineOnsets& fine, std::span<const double> downbeats, double duration_seconds);

// 0 and the duration when there are no downbeats. mix-out may be one bar
// past the last downbeat (never past the end of the track).
CueWindows find_cues(std::span<const double> bar_levels_db, std::span<const double> downbeats,
                     double duration_seconds);

}  // namespace segue::detection
