// A constant-tempo beat grid fitted to a stretch of the track.
//
// Three steps, each a function so that tests and the tempo-change splitter
// can use them alone:
//   1. fit_tracked_beats: a least-squares line through the tracker's beats.
//      The longest run of evenly spaced beats (intervals within 5 % of the
//      median) seeds it; then every beat within 40 ms of a point of the
//      line's grid joins with that point's index, and the line is fitted
//      again, three times. Beats where the tracker slipped (half a beat off
//      in a drumless break, say) stay out. This takes the tracker's
//      frame-quantised period (0.7 % off) to within about 0.01 %.
//   2. on_beat_phase, then choose_octave: the tracker may lock to half or
//      double time, and to off-beats. The grid is first moved half a beat
//      when the points there carry clearly more kick and bass, then taken
//      to double time; of its two interleaved
//      half-tempo grids the one with more kick and bass (low-band flux) is
//      the candidate downbeat-bearing pulse; when the other carries nearly
//      as much (70 %), every double-time point is a beat.
//   3. refine_grid: phase, then period, then phase again, each maximising
//      the summed fine onset strength at the grid points (phase in 0.25 ms
//      steps, then 0.02 ms steps around the best; period in 1e-6-relative
//      steps; each then a parabola through the best three),
//      with the anchor in the middle of the stretch so the two barely
//      interact. The whole track's worth of beats is what brings the phase
//      below a millisecond.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "engine/detection/onset_signal.hpp"

namespace segue::detection {

struct Grid {
  double anchor_seconds = 0.0;  // one beat of the grid
  double period_seconds = 0.5;  // > 0
  double bpm() const { return 60.0 / period_seconds; }
  double beat(double index) const { return anchor_seconds + index * period_seconds; }
};

struct TrackedFit {
  Grid grid;
  double inlier_share = 0.0;  // of the beats given, those within 40 ms of the line
};

// Nothing for fewer than 8 beats or a degenerate fit.
std::optional<TrackedFit> fit_tracked_beats(std::span<const double> beats_seconds);

// The grid, or the grid moved half a beat when the points there carry
// clearly more low-band accent (kick and bass): a tracker following
// broadband onsets can lock to loud off-beat hats or snares at the right
// tempo, and no octave choice moves it off them.
Grid on_beat_phase(const Grid& grid, const FrameOnsets& onsets, double start_seconds, double end_seconds);

Grid choose_octave(const Grid& grid, const FrameOnsets& onsets, double start_seconds, double end_seconds);

// The same pulse in the octave nearest `reference_bpm` (within a factor
// of sqrt 2), halving through the half with more low-band accent: keeps the
// stretches of one track in one octave.
Grid match_octave(const Grid& grid, double reference_bpm, const FrameOnsets& onsets, double start_seconds,
                  double end_seconds);

Grid refine_grid(const Grid& grid, const FineOnsets& fine, double start_seconds, double end_seconds);

// The grid's beats in [start_seconds, end_seconds).
std::vector<double> grid_beats(const Grid& grid, double start_seconds, double end_seconds);

// Low-band flux at `time_seconds`: the largest value within a frame of it.
double low_accent(const FrameOnsets& onsets, double time_seconds);

}  // namespace segue::detection
