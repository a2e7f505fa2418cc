// How clearly a list of beats stands out from the onsets between them: the
// beats confidence of an analysis.
//
// At each beat the fine onset strength (engine/detection/onset_signal.hpp,
// clipped to 0..20 dB) is compared with its mean over 31 evenly spaced
// points between that beat and the next; the mean of that lead over the
// beats, in dB, is mapped to 0..1 with 5 dB reading as 1. Measured on the
// beats the analysis returns (44.1, 11.025 and 8 kHz): white, pink and
// brown noise, DC and sines lead by 0 to 1.3 dB (brown noise now and then
// more); real recordings with a beat by 1.0 to 5 dB and more (one piece
// whose grid sits on a fifth of the onsets, 0.4 dB);
// generated tracks by 4 dB with drums silent for most bars, 15 to 20 dB
// with drums. A grid imposed on pulseless audio scores near 0 however
// evenly the tracker spaced it: the tracker's own regularity (the tempo
// confidence) reads 1.0 on DC.
//
// Beats within 20 ms of either end of the track are left out: there the
// silence outside the track reads as an onset.
#pragma once

#include <span>

#include "engine/detection/onset_signal.hpp"

namespace segue::detection {

inline constexpr double kFullPulseLeadDb = 5.0;

// 0 for fewer than two beats inside the track. No allocation.
double pulse_clarity(const FineOnsets& fine, std::span<const double> beats_seconds, double duration_seconds);

}  // namespace segue::detection
