// The track's key: the QM DSP library's key estimator over the whole track,
// one vote per chroma frame (0.74 s at 44.1 kHz), weighted by how tonal the
// frame is, the key with most weight winning.
//
// Serialised: the library's estimator rotates two profile tables that all of
// its instances share, in place, on every frame, so two estimators running
// at once in different threads corrupt each other's keys. A mutex private to
// key.cpp (a function-local static: the library's shared tables are process
// state whatever we do) lets one estimate run at a time; everything else in
// an analysis runs in parallel.
#pragma once

#include <optional>
#include <span>

#include "engine/detection/track_analysis.hpp"

namespace segue::detection {

struct KeyEstimate {
  MusicalKey key;
  double confidence = 0.0;  // the winner's share of the vote weight
};

// Names: majors C Db D Eb E F F# G Ab A Bb B, minors C C# D Eb E F F# G G#
// A Bb B. Camelot: C major 8B, A minor 8A, a fifth up adds one (12 wraps to 1).
MusicalKey make_key(int tonic, bool minor);

// Nothing for a track shorter than one chroma frame (0.74 s at 44.1 kHz) or
// too quiet to give a single frame above silence. `mono` at `rate_hz` (an
// integer rate, 44.1 kHz in use).
std::optional<KeyEstimate> estimate_key(std::span<const float> mono, int rate_hz);

}  // namespace segue::detection
