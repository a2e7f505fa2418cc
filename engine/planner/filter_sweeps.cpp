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
  switch (strategy) {
    case TransitionStrategy::BassSwap:
      // The low end changes hands in the middle tenth of the overlap.
      filters.outgoing.push_back(lane(
          FilterKind::HighPass,
          sweep(config.highpass_open_hz, config.bass_cutoff_hz, 0.45f, 0.55f, CurveShape::Exponential), config));
      filters.incoming.push_back(lane(
          FilterKind::HighPass,
          sweep(config.bass_cutoff_hz, config.highpass_open_hz, 0.45f, 0.55f, CurveShape::Exponential), config));
      break;
    case TransitionStrategy::FilteredBlend:
      filters.outgoing.push_back(lane(FilterKind::LowPass,
                                      sweep(config.lowpass_open_hz, config.blend_lowpass_end_hz, 0.3f, 1.0f,
                                            CurveShape::SCurveExponential),
                                      config));
      filters.incoming.push_back(lane(
          FilterKind::HighPass,
          sweep(config.bass_cutoff_hz, config.highpass_open_hz, 0.0f, 0.6f, CurveShape::Exponential), config));
      break;
    case TransitionStrategy::EqualPowerCrossfade:
    case TransitionStrategy::BeatmatchedCrossfade:
    case TransitionStrategy::ShortFade:
      break;
  }
  return filters;
}

}  // namespace segue
