// A step in tempo read from the onsets themselves, where the tracker's
// beats do not show it: its tempo is smoothed over the whole track, so a
// change of a few per cent inside the body of a piece can come out as one
// tempo (the faster one, or one between the two).
//
// The period is fitted on sliding windows of sixteen beats of the whole
// track's grid (every four beats; periods within 8 % of the grid's, in
// 0.2 % steps; the phase folded on a 4 ms onset-strength envelope). A step
// is the split of those window periods into a run before and a run after
// whose medians differ by 1.5 % or more, with at least 70 % of the
// windows on each side within 0.6 % of their side's median (breaks and
// the windows straddling the step read anything). Each side then gets its
// own grid, fitted on its music away from the step (period to 0.01 %,
// on_beat_phase, refine_grid), and the step falls on the beat where the two grids
// together line up best with the onsets nearby. The step stands only when
// the two grids' beats carry more onset strength, by `gain_db` a beat,
// than the beats given: against one grid for the whole track, 1 dB (on a
// steady track both sides' grids are that grid again, and no gain);
// against grids that already change tempo elsewhere, any gain.
#pragma once

#include <optional>
#include <span>

#include "engine/detection/grid_fit.hpp"
#include "engine/detection/onset_signal.hpp"

namespace segue::detection {

struct TempoStep {
  double at_seconds = 0.0;  // half a beat before the first beat of `after`
  Grid before;
  Grid after;
};

// `whole_period_seconds`: the period of the grid the windows search
// around (within 8 %); `whole_beats`: the beats the step must improve on.
// At most one step (the clearest); nothing for a track shorter than 48 of
// its beats. Allocates a few envelopes of the track's length.
std::optional<TempoStep> find_tempo_step(const FineOnsets& fine, const FrameOnsets& onsets,
                                         double whole_period_seconds, std::span<const double> whole_beats,
                                         double duration_seconds, double gain_db);

}  // namespace segue::detection
