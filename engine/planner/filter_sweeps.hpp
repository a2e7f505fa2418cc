// The filter sweeps a strategy plays, as filter lanes for the plan:
//   - bass swap: both tracks get a high-pass; in the middle tenth of the
//     overlap the outgoing one closes to `bass_cutoff_hz` while the incoming
//     one opens, so the low end changes hands at once;
//   - filtered blend: the outgoing track's low-pass closes from
//     `lowpass_open_hz` to `blend_lowpass_end_hz` over the last 70 %, the
//     incoming track's high-pass opens over the first 60 %;
//   - the crossfades and the short fade: no lanes.
// Cutoffs in Hz, positions as fractions of the overlap (config.sweeps);
// every lane uses `filter_q`. Pure function of its arguments.
#pragma once

#include <vector>

#include "engine/planner/config.hpp"
#include "engine/planner/strategy.hpp"
#include "engine/types/filter_lane.hpp"

namespace segue {

struct StrategyFilters {
  std::vector<FilterLane> outgoing;  // empty or one lane
  std::vector<FilterLane> incoming;  // empty or one lane
};

StrategyFilters strategy_filters(TransitionStrategy strategy, const PlannerConfig& config);

}  // namespace segue
