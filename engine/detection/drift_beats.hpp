// The tracker's beats where the tempo drifts or changes and the fitted
// constant grids do not follow it.
//
// A tracked beat is off the grid when it lies more than 25 ms (twice the
// tracker's frame quantisation and then some) from the nearest grid beat.
// A region whose beats lie a median 40 % of a beat or more off is the
// tracker slipped to the off-beat (as it does in breaks), no drift: kept
// on the grid.
// Four or more such beats, with at most two on the grid between any two of
// them, make a drifting region; it reaches eight tracked beats further
// each way: at a ramp's ends the tempo is close to the steady one and the
// tracker stays within 25 ms of the grid while the grid is already some
// milliseconds off, and the tracker's beats moved onto their onsets are as
// good as a grid wherever the onsets are clear. Inside a region the
// tracker's beats replace the grid's, each moved to the strongest fine
// onset within 30 ms of it (the tracker sits on ~11.6 ms frames and
// lags or leads by up to about 20 ms) when one
// reaches 3 dB, else left where the tracker put it.
//
// Nothing changes when the tracker runs in another octave than the grid
// (its median interval not within 20 % of the grid's): its beats then fall
// between the grid's everywhere, which is no drift.
#pragma once

#include <span>
#include <vector>

#include "engine/detection/onset_signal.hpp"

namespace segue::detection {

// A stretch of time in which the beats follow the tracker: from its first
// tracked beat to its last.
struct DriftRegion {
  double first_seconds = 0.0;
  double last_seconds = 0.0;
  bool operator==(const DriftRegion&) const = default;
};

// `grid_beats` and `tracked_beats` increasing, in seconds; the regions in
// time order, none when the two run in different octaves. Allocates.
std::vector<DriftRegion> find_drift(std::span<const double> grid_beats, std::span<const double> tracked_beats);

// The grid's beats with those in each region (and up to half a grid
// interval around it) replaced by the tracker's there, moved onto their
// onsets; increasing, no two closer than 40 % of the grid's median
// interval. Allocates.
std::vector<double> follow_drift(std::span<const double> grid_beats, std::span<const double> tracked_beats,
                                 std::span<const DriftRegion> regions, const FineOnsets& fine);

}  // namespace segue::detection
