// Which beat of the bar is the first: one phase for the whole beat list.
//
// Three kinds of evidence, each scaled by its own mean over the track so
// none dominates by units, summed per position in the bar:
//   - harmony: the QM DSP library's spectral difference across each beat
//     (DownBeat::getBeatSD), large where chords change, which is mostly on
//     downbeats;
//   - accent: the low-band (kick and bass) flux at the beat;
//   - phrasing: the level change between the bar after the beat and the bar
//     before it. Sections start on downbeats, so this favours the phase on
//     which the arrangement changes.
// Confidence is the lead of the best position over the runner-up, relative
// to the mean score (0 when there are fewer than two bars).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/detection/onset_signal.hpp"

namespace segue::detection {

struct DownbeatPhase {
  std::uint32_t first_downbeat_index = 0;  // < beats_per_bar
  double confidence = 0.0;
};

DownbeatPhase find_downbeat_phase(std::span<const float> mono, const FrameOnsets& onsets, const FineOnsets& fine,
                                  std::span<const double> beats_seconds, std::uint32_t beats_per_bar);

}  // namespace segue::detection
