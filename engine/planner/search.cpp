/*
 * Builds a transition's candidates from a few beat-grid anchors near the end of the outgoing track
 * and near the start of the incoming one. Each pair of anchors is crossed with every allowed beat
 * count. Every combination either breaks a hard rule and is counted as rejected, or becomes a
 * candidate. `starts_per_track` sizes both anchor lists so that starts squared times lengths stays
 * within `max_candidates`. The same windows feed `analysis_spans`, and `no_viable_transition`
 * turns a rejection count and the constraints into the error text.
 */
#include "engine/planner/search.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/number_text.hpp"
#include "engine/numeric.hpp"

namespace segue {
namespace {

// Exact floor(sqrt(value)); the double estimate can be one off for large values.
std::uint64_t integer_sqrt(std::uint64_t value) {
  // The double estimate is nudged down, then up, to the exact floor. Capping the root at
  // 0xFFFFFFFF keeps both root squared and (root + 1) squared within 64 bits.
  std::uint64_t root = saturating_cast<std::uint64_t>(std::sqrt(static_cast<double>(value)));
  while (root > 0 && (root > 0xFFFFFFFFull || root * root > value)) --root;
  while (root < 0xFFFFFFFFull && (root + 1) * (root + 1) <= value) ++root;
  return root;
}

// An absent window excludes nothing.
bool outside(const std::optional<TimeWindow>& window, double t) { return window && !window->contains(t); }

// `from > to` is the empty range; written so that a NaN bound is empty too.
bool empty_range(double from, double to) { return !(from <= to); }

}  // namespace

std::uint64_t starts_per_track(const PlannerConfig& config) {
  // Worked example: 1024 candidates over 4 lengths gives a quotient of 256, whose root is 16
  // starts per track. Treating an empty length list as one avoids dividing by zero.
  const std::uint64_t lengths = std::max<std::uint64_t>(config.allowed_beat_lengths.size(), 1);
  const std::uint64_t n = std::max<std::uint64_t>(integer_sqrt(config.max_candidates / lengths), 1);
  return std::min(n, config.max_starts_per_track);
}

std::vector<double> outgoing_starts(const SearchSpace& space, const TempoMatch& tempo, const PlannerConfig& config) {
  const double d_out = space.outgoing_duration;
  // This is the latest start that still leaves room for the shortest overlap plus the tail margin.
  const double last = d_out - config.min_duration - config.outgoing_tail_margin;
  // The window is counted back from the end and clamped at 0, so a track shorter than the window
  // is searched from its beginning.
  double from = std::fmax(d_out - config.outgoing_search_window, 0.0);
  double to = last;
  // A constraint replaces the search window: the caller asked for that area.
  if (const auto range = space.outgoing_region.start_range(config.min_duration, config.max_duration,
                                                           static_cast<double>(tempo.outgoing_ratio))) {
    // Even under a constraint, the range cannot begin before 0 or end past `last`.
    from = std::fmax(range->earliest, 0.0);
    to = std::fmin(range->latest, last);
  }
  if (empty_range(from, to)) return {};
  std::vector<double> anchors = space.outgoing_grid.anchors_between(from, to);
  // The latest starts leave the most of the outgoing track playing alone.
  const std::uint64_t n = starts_per_track(config);
  // The earliest anchors are dropped. Twenty anchors with n = 16 keep the last 16.
  if (anchors.size() > n) anchors.erase(anchors.begin(), anchors.end() - static_cast<std::ptrdiff_t>(n));
  return anchors;
}

std::vector<double> incoming_starts(const SearchSpace& space, const TempoMatch& tempo, const PlannerConfig& config) {
  const double offset = std::fmax(config.incoming_search_offset, 0.0);
  double from = offset;
  double to = offset + config.incoming_search_window;
  if (const auto range = space.incoming_region.start_range(config.min_duration, config.max_duration,
                                                           static_cast<double>(tempo.incoming_ratio))) {
    // The constraint's earliest start is still held at or after the offset. Its latest start
    // replaces the window's end.
    from = std::fmax(range->earliest, offset);
    to = range->latest;
  }
  // Applies to the constrained range as well as the window.
  to = std::fmin(to, space.incoming_duration);
  if (empty_range(from, to)) return {};
  std::vector<double> anchors = space.incoming_grid.anchors_between(from, to);
  const std::uint64_t n = starts_per_track(config);
  // Unlike the outgoing side, the earliest anchors are kept here.
  if (anchors.size() > n) anchors.resize(n);
  return anchors;
}

SearchResult enumerate_candidates(const SearchSpace& space, const TempoMatch& tempo, const PlannerConfig& config) {
  SearchResult result;
  // Durations are beats x 60 / target, so a zero, negative or NaN target would produce meaningless
  // durations.
  if (!(tempo.target_bpm > 0.0f)) return result;
  const std::vector<double> outgoing = outgoing_starts(space, tempo, config);
  const std::vector<double> incoming = incoming_starts(space, tempo, config);
  // Nothing is counted as rejected when either side has no start.
  if (outgoing.empty() || incoming.empty()) return result;

  const std::vector<std::uint32_t>& allowed = config.allowed_beat_lengths;
  const auto& requested = space.beat_lengths;
  const double r_out = static_cast<double>(tempo.outgoing_ratio);
  const double r_in = static_cast<double>(tempo.incoming_ratio);
  const double target = static_cast<double>(tempo.target_bpm);
  const RegionConstraint& out_region = space.outgoing_region;
  const RegionConstraint& in_region = space.incoming_region;

  for (const double o : outgoing) {
    if (o < 0.0) {
      // Every combination this start would have formed is counted, for example 16 incoming starts
      // x 4 lengths = 64.
      result.rejected += incoming.size() * allowed.size();
      continue;
    }
    for (const double i : incoming) {
      if (i < 0.0) {
        result.rejected += allowed.size();
        continue;
      }
      for (const std::uint32_t b : allowed) {
        // Worked example: 16 beats at 128 BPM is 7.5 s of output. The outgoing track then consumes
        // r_out x 7.5 s of its own audio.
        const double duration = static_cast<double>(b) * 60.0 / target;
        const double end_out = o + r_out * duration;
        const double end_in = i + r_in * duration;
        // Short-circuiting stops at the first broken rule, so each combination is counted once
        // however many rules it breaks. Writing !(duration >= min) also rejects NaN.
        const bool rejected =
            (requested && std::find(requested->begin(), requested->end(), b) == requested->end()) ||
            !(duration >= config.min_duration) || duration > config.max_duration ||
            end_out + config.outgoing_tail_margin > space.outgoing_duration || end_in > space.incoming_duration ||
            outside(out_region.start, o) || outside(out_region.end, end_out) || outside(in_region.start, i) ||
            outside(in_region.end, end_in);
        if (rejected) {
          ++result.rejected;
          continue;
        }
        result.candidates.push_back(Candidate{
            .outgoing_start = o,
            .incoming_start = i,
            .duration = duration,
            .beats = b,
            .target_bpm = tempo.target_bpm,
            .outgoing_ratio = tempo.outgoing_ratio,
            .incoming_ratio = tempo.incoming_ratio,
            .tempo_matched = tempo.tempo_matched,
        });
      }
    }
  }

  // The cap keeps enumeration order. Combinations built from the latest outgoing starts, which
  // form the outer loop, are cut first.
  if (result.candidates.size() > config.max_candidates) {
    result.rejected += result.candidates.size() - config.max_candidates;
    result.candidates.resize(config.max_candidates);
  }
  return result;
}

AnalysisSpans analysis_spans(const SearchSpace& space, const TempoMatch& tempo, const PlannerConfig& config) {
  const double outgoing_duration = space.outgoing_duration;
  const double incoming_offset = std::fmax(config.incoming_search_offset, 0.0);
  // For the incoming side, max_duration is added to the window's end, so the longest overlap from
  // the window's last start is included.
  return AnalysisSpans{
      .outgoing = space.outgoing_region.analysis_span(config.min_duration, config.max_duration, tempo.outgoing_ratio,
                                                      outgoing_duration - config.outgoing_search_window,
                                                      outgoing_duration, outgoing_duration),
      .incoming = space.incoming_region.analysis_span(
          config.min_duration, config.max_duration, tempo.incoming_ratio, incoming_offset,
          config.incoming_search_window + incoming_offset + config.max_duration, space.incoming_duration),
  };
}

EngineError no_viable_transition(const SearchSpace& space, std::uint64_t rejected) {
  std::vector<std::string> lines;
  space.outgoing_region.describe("outgoing", lines);
  space.incoming_region.describe("incoming", lines);
  if (space.beat_lengths) lines.push_back(describe_beat_lengths(*space.beat_lengths));
  std::string constraints;
  for (const std::string& line : lines) {
    // The separator goes only between entries.
    if (!constraints.empty()) constraints += ", ";
    constraints += line;
  }
  // An example result: "no transition fits: 64 combinations were rejected for a 180.0s outgoing
  // track and a 200.0s incoming track, with unconstrained".
  if (constraints.empty()) constraints = "unconstrained";
  return EngineError::no_viable_transition(
      "no transition fits: " + std::to_string(rejected) + " combinations were rejected for a " +
      fixed_text(space.outgoing_duration, 1) + "s outgoing track and a " + fixed_text(space.incoming_duration, 1) +
      "s incoming track, with " + constraints);
}

}  // namespace segue
