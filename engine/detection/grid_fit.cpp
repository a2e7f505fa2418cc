#include "engine/detection/grid_fit.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/detection/line_fit.hpp"

namespace segue::detection {
namespace {

constexpr double kOutlierSeconds = 0.040;
constexpr double kSteadyInterval = 0.05;  // relative
constexpr double kPhaseRangeSeconds = 0.025;
constexpr double kPhaseStepSeconds = 0.00025;
constexpr double kFinePhaseStepSeconds = 0.00002;
constexpr double kPeriodRange = 4e-4;  // relative
constexpr double kPeriodStep = 1e-6;   // relative
constexpr double kDoubleTimeShare = 0.7;

double median(std::vector<double> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Index range of the grid's beats inside [start, end].
std::pair<long, long> index_range(const Grid& grid, double start_seconds, double end_seconds) {
  const long first = static_cast<long>(std::ceil((start_seconds - grid.anchor_seconds) / grid.period_seconds));
  const long last = static_cast<long>(std::floor((end_seconds - grid.anchor_seconds) / grid.period_seconds));
  return {first, last};
}

double score(const Grid& grid, const FineOnsets& fine, long first, long last) {
  double sum = 0.0;
  for (long k = first; k <= last; ++k) sum += fine.strength(grid.beat(static_cast<double>(k)));
  return sum;
}

// The offset among `count` evenly spaced candidates with the best score,
// refined by a parabola through it and its neighbours; returns the offset
// in candidate steps from the centre.
template <class Score>
double best_offset(int half_count, Score score_at) {
  std::vector<double> scores;
  scores.reserve(static_cast<std::size_t>(2 * half_count + 1));
  for (int i = -half_count; i <= half_count; ++i) scores.push_back(score_at(i));
  const auto best = static_cast<int>(std::max_element(scores.begin(), scores.end()) - scores.begin());
  double offset = static_cast<double>(best - half_count);
  if (best > 0 && best + 1 < static_cast<int>(scores.size())) {
    const double left = scores[static_cast<std::size_t>(best - 1)];
    const double centre = scores[static_cast<std::size_t>(best)];
    const double right = scores[static_cast<std::size_t>(best + 1)];
    const double curvature = left - 2.0 * centre + right;
    if (curvature < 0.0) offset += std::clamp(0.5 * (left - right) / curvature, -0.5, 0.5);
  }
  return offset;
}

}  // namespace

std::optional<TrackedFit> fit_tracked_beats(std::span<const double> beats_seconds) {
  const std::size_t n = beats_seconds.size();
  if (n < 8) return std::nullopt;
  std::vector<double> intervals;
  for (std::size_t i = 1; i < n; ++i) intervals.push_back(beats_seconds[i] - beats_seconds[i - 1]);
  const double typical = median(intervals);
  if (!(typical > 0.0)) return std::nullopt;

  // The longest run of steady intervals seeds the line: where the tracker
  // follows the music its beats are evenly spaced to within its frames.
  std::size_t best_first = 0, best_length = 0, first = 0;
  for (std::size_t i = 0; i <= intervals.size(); ++i) {
    const bool steady = i < intervals.size() && std::abs(intervals[i] / typical - 1.0) <= kSteadyInterval;
    if (!steady) {
      if (i - first > best_length) {
        best_length = i - first;
        best_first = first;
      }
      first = i + 1;
    }
  }
  std::vector<double> index, time;
  if (best_length + 1 >= 8) {
    for (std::size_t i = 0; i <= best_length; ++i) {
      index.push_back(static_cast<double>(i));
      time.push_back(beats_seconds[best_first + i]);
    }
  } else {
    double at = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) at += std::max(1.0, std::round(intervals[i - 1] / typical));
      index.push_back(at);
      time.push_back(beats_seconds[i]);
    }
  }
  auto line = least_squares(index, time);
  if (!line || !(line->slope > 0.0)) return std::nullopt;

  // Then every beat that lies on the line's grid (whatever its index: the
  // tracker may have skipped, doubled or slipped half a beat in between)
  // joins, and the line is fitted again; three rounds let the period
  // tighten enough to place beats far from the seed.
  std::size_t kept = 0;
  for (int round = 0; round < 3; ++round) {
    index.clear();
    time.clear();
    for (double beat : beats_seconds) {
      const double k = std::round((beat - line->intercept) / line->slope);
      if (std::abs(beat - (line->intercept + line->slope * k)) <= kOutlierSeconds) {
        index.push_back(k);
        time.push_back(beat);
      }
    }
    if (index.size() < 8) break;
    auto refit = least_squares(index, time);
    if (!refit || !(refit->slope > 0.0)) break;
    line = refit;
    kept = index.size();
  }
  TrackedFit fit;
  fit.grid = Grid{line->intercept, line->slope};
  fit.inlier_share = static_cast<double>(kept) / static_cast<double>(n);
  return fit;
}

double low_accent(const FrameOnsets& onsets, double time_seconds) {
  const double frame = time_seconds * onsets.rate_hz / static_cast<double>(onsets.step_frames);
  const long centre = std::lround(frame);
  double best = 0.0;
  for (long i = centre - 1; i <= centre + 1; ++i) {
    if (i >= 0 && static_cast<std::size_t>(i) < onsets.size()) best = std::max(best, onsets.low_flux[static_cast<std::size_t>(i)]);
  }
  return best;
}

namespace {

// The half-tempo grid through the points of `fast` that carry more low-band
// accent, and the share the other points carry relative to it.
std::pair<Grid, double> stronger_half(const Grid& fast, const FrameOnsets& onsets, double start_seconds,
                                      double end_seconds) {
  const auto [first, last] = index_range(fast, start_seconds, end_seconds);
  double even = 0.0, odd = 0.0;
  for (long k = first; k <= last; ++k) {
    const double accent = low_accent(onsets, fast.beat(static_cast<double>(k)));
    ((k % 2 + 2) % 2 == 0 ? even : odd) += accent;
  }
  const double strong = std::max(even, odd);
  const Grid slow{fast.anchor_seconds + (even >= odd ? 0.0 : fast.period_seconds), 2.0 * fast.period_seconds};
  return {slow, strong > 0.0 ? std::min(even, odd) / strong : 0.0};
}

}  // namespace

Grid on_beat_phase(const Grid& grid, const FrameOnsets& onsets, double start_seconds, double end_seconds) {
  const Grid both{grid.anchor_seconds, 0.5 * grid.period_seconds};
  const auto [stronger, weak_share] = stronger_half(both, onsets, start_seconds, end_seconds);
  return weak_share < kDoubleTimeShare ? stronger : grid;
}

Grid choose_octave(const Grid& grid, const FrameOnsets& onsets, double start_seconds, double end_seconds) {
  Grid fast = grid;
  // Double time of anything under 120 BPM: the candidates are then this
  // grid and its two half-tempo subsets.
  if (fast.bpm() < 120.0) fast.period_seconds *= 0.5;
  const auto [slow, weak_share] = stronger_half(fast, onsets, start_seconds, end_seconds);
  if (slow.bpm() < 60.0) return fast;
  if (fast.bpm() > 200.0) return slow;
  return weak_share >= kDoubleTimeShare ? fast : slow;
}

Grid match_octave(const Grid& grid, double reference_bpm, const FrameOnsets& onsets, double start_seconds,
                  double end_seconds) {
  Grid folded = grid;
  while (folded.bpm() < reference_bpm / std::numbers::sqrt2) folded.period_seconds *= 0.5;
  while (folded.bpm() > reference_bpm * std::numbers::sqrt2) {
    folded = stronger_half(folded, onsets, start_seconds, end_seconds).first;
  }
  return folded;
}

Grid refine_grid(const Grid& grid, const FineOnsets& fine, double start_seconds, double end_seconds) {
  Grid current = grid;
  // Anchor mid-stretch so that a period change pivots about the middle.
  const double middle = 0.5 * (start_seconds + end_seconds);
  current.anchor_seconds = current.beat(std::round((middle - current.anchor_seconds) / current.period_seconds));
  auto [first, last] = index_range(current, start_seconds, end_seconds);
  if (last - first < 1) return current;

  // Coarse, then fine: the summed strength has a cliff just after the
  // attacks (the window before them fills up) and a gentle slope before, so
  // a parabola through the coarse steps lands early; the fine pass (0.02 ms
  // steps across the coarse step's neighbourhood) keeps that bias below
  // 0.02 ms.
  auto refine_phase = [&] {
    for (auto [range, step] : {std::pair{kPhaseRangeSeconds, kPhaseStepSeconds}, std::pair{kPhaseStepSeconds * 2.0, kFinePhaseStepSeconds}}) {
      const int half = static_cast<int>(std::lround(range / step));
      const double offset = best_offset(half, [&](int i) {
        Grid shifted = current;
        shifted.anchor_seconds += i * step;
        return score(shifted, fine, first, last);
      });
      current.anchor_seconds += offset * step;
    }
  };
  auto refine_period = [&] {
    const int half = static_cast<int>(kPeriodRange / kPeriodStep);
    const double base = current.period_seconds;
    const double offset = best_offset(half, [&](int i) {
      Grid stretched = current;
      stretched.period_seconds = base * (1.0 + i * kPeriodStep);
      return score(stretched, fine, first, last);
    });
    current.period_seconds = base * (1.0 + offset * kPeriodStep);
  };
  refine_phase();
  refine_period();
  refine_phase();
  return current;
}

std::vector<double> grid_beats(const Grid& grid, double start_seconds, double end_seconds) {
  std::vector<double> beats;
  auto [first, last] = index_range(grid, start_seconds, end_seconds);
  for (long k = first; k <= last; ++k) {
    const double time = grid.beat(static_cast<double>(k));
    if (time >= start_seconds && time < end_seconds) beats.push_back(time);
  }
  return beats;
}

}  // namespace segue::detection
