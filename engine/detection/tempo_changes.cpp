#include "engine/detection/tempo_changes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "engine/detection/line_fit.hpp"

namespace segue::detection {
namespace {

constexpr double kChange = 0.015;
constexpr double kOctaveTolerance = 0.03;
constexpr std::size_t kRun = 8;
constexpr std::size_t kMinStretchBeats = 32;
constexpr std::size_t kHalfWindow = 8;
// Neighbouring stretches closer than this are one tempo after all (a
// tracker glitch, not a change).
constexpr double kSameTempo = 0.008;

double median(std::vector<double> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The deviation of `bpm` from `reference`, after folding half and double
// time onto it.
double deviation(double bpm, double reference) {
  double best = std::abs(bpm / reference - 1.0);
  for (double factor : {0.5, 2.0}) {
    const double folded = std::abs(bpm / (reference * factor) - 1.0);
    if (folded < kOctaveTolerance) best = std::min(best, folded);
  }
  return best;
}

// Squared residual of the least-squares line through beats [first, end),
// indexed as consecutive beats.
double line_residual(std::span<const double> beats, std::size_t first, std::size_t end) {
  std::vector<double> index;
  for (std::size_t i = first; i < end; ++i) index.push_back(static_cast<double>(i));
  const std::span<const double> times = beats.subspan(first, end - first);
  const std::optional<Line> line = least_squares(index, times);
  if (!line) return 0.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < index.size(); ++i) sum += (times[i] - line->at(index[i])) * (times[i] - line->at(index[i]));
  return sum;
}

// The run test fires some beats before the change (the local tempo's
// window reaches across it first); the change is where two lines, one
// through the beats before and one through those after, fit best.
std::size_t refine_change(std::span<const double> beats, std::size_t detected, std::size_t previous) {
  const std::size_t n = beats.size();
  std::size_t best = detected;
  double best_residual = std::numeric_limits<double>::infinity();
  const std::size_t lo = std::max(previous + kRun, detected > kHalfWindow ? detected - kHalfWindow : 0);
  const std::size_t hi = std::min(n - kRun, detected + kHalfWindow);
  for (std::size_t j = lo; j <= hi; ++j) {
    const std::size_t left = j >= 2 * kHalfWindow ? j - 2 * kHalfWindow : 0;
    const std::size_t right = std::min(n, j + 2 * kHalfWindow);
    const double residual = line_residual(beats, std::max(left, previous), j) + line_residual(beats, j, right);
    if (residual < best_residual) {
      best_residual = residual;
      best = j;
    }
  }
  return best;
}

}  // namespace

std::vector<TempoStretch> split_tempo(std::span<const double> beats, double duration_seconds) {
  std::vector<TempoStretch> stretches;
  const std::size_t n = beats.size();
  if (n < 2 * kMinStretchBeats) {
    double bpm = 0.0;
    if (n >= 2) bpm = 60.0 * static_cast<double>(n - 1) / (beats[n - 1] - beats[0]);
    stretches.push_back({0.0, duration_seconds, bpm});
    return stretches;
  }
  // The span of sixteen intervals, not their median: single intervals sit
  // on the tracker's 11.6 ms frames and flip between two values 1-2 %
  // apart, while sixteen of them average that away.
  std::vector<double> local(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t lo = std::min(i > kHalfWindow ? i - kHalfWindow : 0, n - 1 - 2 * kHalfWindow);
    const std::size_t hi = lo + 2 * kHalfWindow;
    local[i] = 60.0 * static_cast<double>(hi - lo) / (beats[hi] - beats[lo]);
  }
  auto tempo_from = [&](std::size_t start) {
    const std::size_t end = std::min(n, start + kRun);
    return median(std::vector<double>(local.begin() + static_cast<std::ptrdiff_t>(start),
                                      local.begin() + static_cast<std::ptrdiff_t>(end)));
  };

  std::vector<std::size_t> starts{0};
  double tempo = tempo_from(0);
  std::size_t run = 0;
  for (std::size_t i = 0; i < n; ++i) {
    run = deviation(local[i], tempo) > kChange ? run + 1 : 0;
    if (run == kRun) {
      std::size_t start = i + 1 - kRun;
      if (start - starts.back() >= kMinStretchBeats) {
        start = refine_change(beats, start, starts.back());
        starts.push_back(start);
      }
      tempo = tempo_from(start);
      run = 0;
    }
  }
  // A last stretch too short to stand alone joins the one before.
  if (starts.size() > 1 && n - starts.back() < kMinStretchBeats) starts.pop_back();
  auto stretch_tempo = [&](std::size_t s) {
    const std::size_t first = starts[s];
    const std::size_t last = s + 1 < starts.size() ? starts[s + 1] : n;
    return median(std::vector<double>(local.begin() + static_cast<std::ptrdiff_t>(first),
                                      local.begin() + static_cast<std::ptrdiff_t>(last)));
  };
  for (std::size_t s = 1; s < starts.size();) {
    if (deviation(stretch_tempo(s), stretch_tempo(s - 1)) < kSameTempo) {
      starts.erase(starts.begin() + static_cast<std::ptrdiff_t>(s));
    } else {
      ++s;
    }
  }

  for (std::size_t s = 0; s < starts.size(); ++s) {
    const std::size_t first = starts[s];
    TempoStretch stretch;
    // Boundaries half a beat before the stretch's first beat, so that beat
    // belongs to it.
    stretch.start_seconds = s == 0 ? 0.0 : 0.5 * (beats[first - 1] + beats[first]);
    stretch.end_seconds = duration_seconds;
    stretch.bpm = stretch_tempo(s);
    if (!stretches.empty()) stretches.back().end_seconds = stretch.start_seconds;
    stretches.push_back(stretch);
  }
  return stretches;
}

}  // namespace segue::detection
