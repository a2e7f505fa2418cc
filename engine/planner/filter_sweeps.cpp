#include "engine/planner/filter_sweeps.hpp"

#include <optional>
#include <utility>

#include "engine/dsp/automation.hpp"

namespace segue {
namespace {

FilterLane lane(FilterKind kind, Automation cutoff, const PlannerConfig& config) {
  return FilterLane{.cutoff = std::move(cutoff), .progress = std::nullopt, .q = config.filter_q, .gain_db = 0.0f,
                    .kind = kind};
}

}  // namespace

StrategyFilters strategy_filters(TransitionStrategy strategy, const PlannerConfig& config) {
  StrategyFilters filters;
  const SweepPositions& at = config.sweeps;
  switch (strategy) {
    case TransitionStrategy::BassSwap:
      filters.outgoing.push_back(lane(FilterKind::HighPass,
                                      sweep(config.highpass_open_hz, config.bass_cutoff_hz, at.bass_swap_from,
                                            at.bass_swap_to, CurveShape::Exponential),
                                      config));
      filters.incoming.push_back(lane(FilterKind::HighPass,
                                      sweep(config.bass_cutoff_hz, config.highpass_open_hz, at.bass_swap_from,
                                            at.bass_swap_to, CurveShape::Exponential),
                                      config));
      break;
    case TransitionStrategy::FilteredBlend:
      filters.outgoing.push_back(lane(FilterKind::LowPass,
                                      sweep(config.lowpass_open_hz, config.blend_lowpass_end_hz,
                                            at.blend_lowpass_from, at.blend_lowpass_to,
                                            CurveShape::SCurveExponential),
                                      config));
      filters.incoming.push_back(lane(FilterKind::HighPass,
                                      sweep(config.bass_cutoff_hz, config.highpass_open_hz, at.blend_highpass_from,
                                            at.blend_highpass_to, CurveShape::Exponential),
                                      config));
      break;
    case TransitionStrategy::EqualPowerCrossfade:
    case TransitionStrategy::BeatmatchedCrossfade:
    case TransitionStrategy::ShortFade:
      break;
  }
  return filters;
}

}  // namespace segue
