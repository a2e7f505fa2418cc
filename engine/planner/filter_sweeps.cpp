/*
 * Turns a transition strategy into the filter lanes each track plays during the overlap, taking
 * cutoffs, sweep positions and Q from the config; the bass swap and the filtered blend give one
 * lane per track, and the other three strategies give none.
 */
#include "engine/planner/filter_sweeps.hpp"

#include <optional>

#include "engine/dsp/automation.hpp"

namespace segue {
namespace {

// A lane whose cutoff moves from `from_hz` to `to_hz` between the positions
// `start` and `end` of the overlap.
FilterLane sweep_lane(FilterKind kind, float from_hz, float to_hz, float start, float end, CurveShape shape,
                      const PlannerConfig& config) {
  // Only the cutoff moves: progress stays unset and the gain is 0 dB.
  return FilterLane{.cutoff = sweep(from_hz, to_hz, start, end, shape),
                    .progress = std::nullopt,
                    .q = config.filter_q,
                    .gain_db = 0.0f,
                    .kind = kind};
}

}  // namespace

StrategyFilters strategy_filters(TransitionStrategy strategy, const PlannerConfig& config) {
  StrategyFilters filters;
  const SweepPositions& at = config.sweeps;
  const float open_high = config.highpass_open_hz;
  const float bass = config.bass_cutoff_hz;
  switch (strategy) {
    case TransitionStrategy::BassSwap:
      // The outgoing high-pass rises from the open frequency to the bass cutoff while the incoming
      // one falls over the same span, 0.45 to 0.55 at the defaults, so their low ends trade places
      // together.
      filters.outgoing.push_back(sweep_lane(FilterKind::HighPass, open_high, bass, at.bass_swap_from,
                                            at.bass_swap_to, CurveShape::Exponential, config));
      filters.incoming.push_back(sweep_lane(FilterKind::HighPass, bass, open_high, at.bass_swap_from,
                                            at.bass_swap_to, CurveShape::Exponential, config));
      break;
    case TransitionStrategy::FilteredBlend:
      // At the defaults the outgoing low-pass closes from 18000 to 400 Hz over 0.3..1.0 on an
      // S-curve, and the incoming high-pass opens from 180 to 20 Hz over 0..0.6.
      filters.outgoing.push_back(sweep_lane(FilterKind::LowPass, config.lowpass_open_hz, config.blend_lowpass_end_hz,
                                            at.blend_lowpass_from, at.blend_lowpass_to,
                                            CurveShape::SCurveExponential, config));
      filters.incoming.push_back(sweep_lane(FilterKind::HighPass, bass, open_high, at.blend_highpass_from,
                                            at.blend_highpass_to, CurveShape::Exponential, config));
      break;
    case TransitionStrategy::EqualPowerCrossfade:
    case TransitionStrategy::BeatmatchedCrossfade:
    case TransitionStrategy::ShortFade:
      break;
  }
  return filters;
}

}  // namespace segue
