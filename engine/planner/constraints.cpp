/*
 * Checks and describes the optional start and end windows a request places on a track, and turns
 * them into the range of overlap starts to search and the span of the track to analyse. `validate`
 * reports the first bad window. `start_range` moves the end window back by the overlap's length in
 * source seconds and intersects it with the start window. `analysis_span` widens that range to
 * cover the default span and clips it to the track.
 */
#include "engine/planner/constraints.hpp"

#include <algorithm>
#include <cmath>

#include "engine/number_text.hpp"

namespace segue {
namespace {

// The bounds text is built first so that both errors quote the window as given, e.g. "5..=2".
Status validate_window(const TimeWindow& window, const std::string& label) {
  const std::string bounds = number_text(window.earliest) + "..=" + number_text(window.latest);
  if (!std::isfinite(window.earliest) || !std::isfinite(window.latest)) {
    return std::unexpected(EngineError::unsupported_configuration(label + " window must be finite, got " + bounds));
  }
  // NaN is already caught above; equal bounds pass, pinning a single instant.
  if (!(window.earliest <= window.latest)) {
    return std::unexpected(
        EngineError::unsupported_configuration(label + " window ends before it begins: " + bounds));
  }
  return {};
}

std::string describe_window(std::string_view track, const char* which, const TimeWindow& window) {
  return std::string(track) + " " + which + " in " + fixed_text(window.earliest, 2) +
         "..=" + fixed_text(window.latest, 2) + "s";
}

}  // namespace

Status RegionConstraint::validate(std::string_view track) const {
  if (start) {
    if (auto status = validate_window(*start, std::string(track) + " start"); !status) return status;
  }
  if (end) {
    if (auto status = validate_window(*end, std::string(track) + " end"); !status) return status;
  }
  return {};
}

std::optional<TimeWindow> RegionConstraint::start_range(double min_duration, double max_duration,
                                                        double ratio) const {
  if (end) {
    // Example: an end window of 60..=62, ratio 1 and durations 1.5..16 give starts 44..=60.5, from
    // the longest overlap ending earliest to the shortest ending latest.
    TimeWindow range{end->earliest - ratio * max_duration, end->latest - ratio * min_duration};
    if (start) {
      // The intersection can come out with earliest above latest; it is returned as is.
      range.earliest = std::fmax(start->earliest, range.earliest);
      range.latest = std::fmin(start->latest, range.latest);
    }
    return range;
  }
  if (start) return *start;
  return std::nullopt;
}

std::pair<double, double> RegionConstraint::analysis_span(double min_duration, double max_duration,
                                                          double ratio, double default_start,
                                                          double default_end, double track_duration) const {
  if (const auto range = start_range(min_duration, max_duration, ratio)) {
    // Example: a range of 44..=60.5, ratio 1, max 16, defaults 30..=90 and a 100 s track give
    // 30..=90, since 60.5 + 16 = 76.5 falls short of 90.
    const double span_start = std::fmax(std::fmin(range->earliest, default_start), 0.0);
    const double span_end = std::fmin(std::fmax(range->latest + ratio * max_duration, default_end), track_duration);
    return {span_start, span_end};
  }
  return {std::fmax(default_start, 0.0), std::fmin(default_end, track_duration)};
}

void RegionConstraint::describe(std::string_view track, std::vector<std::string>& lines) const {
  if (start) lines.push_back(describe_window(track, "start", *start));
  if (end) lines.push_back(describe_window(track, "end", *end));
}

Status validate_beat_lengths(const std::optional<std::vector<std::uint32_t>>& beat_lengths) {
  // An absent list means no constraint; only a present, empty one fails.
  if (beat_lengths && beat_lengths->empty()) {
    return std::unexpected(
        EngineError::unsupported_configuration("beat_lengths constraint is empty, which admits no transition"));
  }
  return {};
}

std::string describe_beat_lengths(const std::vector<std::uint32_t>& beat_lengths) {
  return "beat lengths " + list_text(beat_lengths);
}

}  // namespace segue
