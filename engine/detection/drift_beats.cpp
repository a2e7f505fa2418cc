/*
 * Finds stretches where the tempo tracker's beats leave a fitted beat grid, and there puts the
 * tracker's beats, snapped to fine onsets, in place of the grid. find_drift looks for runs of at
 * least four tracked beats more than 25 ms from every grid beat, widens each run by eight beats on
 * either side, and keeps it only when the median offset stays within 0.4 of a grid interval.
 * follow_drift then cuts the grid out of each region, inserts the snapped tracked beats, sorts,
 * and thins beats that crowd each other.
 */
#include "engine/detection/drift_beats.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace segue::detection {
namespace {

constexpr double kOffGridSeconds = 0.025;
constexpr std::size_t kMinOffBeats = 4;
constexpr std::size_t kMaxOnGridGap = 2;
constexpr std::size_t kReachBeats = 8;
constexpr double kSnapSeconds = 0.030;
constexpr double kSnapStepSeconds = 0.00025;
constexpr double kOnsetDb = 3.0;
constexpr double kSameOctave = 0.2;
constexpr double kClosest = 0.4;  // of the grid's interval
constexpr double kSlip = 0.4;     // of the grid's interval

double median_interval(std::span<const double> beats) {
  std::vector<double> intervals;
  for (std::size_t i = 1; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
  if (intervals.empty()) return 0.0;
  auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  return *middle;
}

// Binary search in the sorted list, checking the neighbour on each side of time; an empty list
// gives infinity.
double nearest_distance(std::span<const double> sorted, double time) {
  const auto after = std::lower_bound(sorted.begin(), sorted.end(), time);
  double best = std::numeric_limits<double>::infinity();
  if (after != sorted.end()) best = *after - time;
  if (after != sorted.begin()) best = std::min(best, time - *(after - 1));
  return best;
}

// Probes ±30 ms in 0.25 ms steps (241 probes) for the strongest fine onset; a beat moves only to a
// strength above 3 dB, otherwise it stays, and it is clamped so it never goes before 0.
double snapped(double time, const FineOnsets& fine) {
  double best_time = time;
  double best = kOnsetDb;
  for (double offset = -kSnapSeconds; offset <= kSnapSeconds + 1e-12; offset += kSnapStepSeconds) {
    const double strength = fine.strength(time + offset);
    if (strength > best) {
      best = strength;
      best_time = time + offset;
    }
  }
  return std::max(0.0, best_time);
}

}  // namespace

std::vector<DriftRegion> find_drift(std::span<const double> grid, std::span<const double> tracked) {
  std::vector<DriftRegion> regions;
  const double grid_interval = median_interval(grid);
  const double tracked_interval = median_interval(tracked);
  // Both lists must share a tempo octave: a tracked interval of 0.25 s against a grid's 0.5 s is a
  // ratio 0.5 off from 1, above 0.2, so no region is found.
  if (!(grid_interval > 0.0) || !(tracked_interval > 0.0) ||
      std::abs(tracked_interval / grid_interval - 1.0) > kSameOctave) {
    return regions;
  }
  // since_off counts on-grid beats after the last off-grid one: a run survives up to two of them,
  // and the third closes it.
  std::size_t run_first = 0, run_last = 0, off_count = 0, since_off = 0;
  auto close_run = [&] {
    if (off_count >= kMinOffBeats) {
      const std::size_t first = run_first > kReachBeats ? run_first - kReachBeats : 0;
      const std::size_t last = std::min(tracked.size() - 1, run_last + kReachBeats);
      // A tracker that slipped to the off-beat sits about half a beat off
      // the whole way; one following drift drifts off and back.
      std::vector<double> offsets;
      for (std::size_t i = first; i <= last; ++i) offsets.push_back(nearest_distance(grid, tracked[i]) / grid_interval);
      auto middle = offsets.begin() + static_cast<std::ptrdiff_t>(offsets.size() / 2);
      std::nth_element(offsets.begin(), middle, offsets.end());
      if (*middle <= kSlip) {
        const DriftRegion region{tracked[first], tracked[last]};
        // Widened regions that overlap the previous one extend it rather than adding a second.
        if (!regions.empty() && region.first_seconds <= regions.back().last_seconds) {
          regions.back().last_seconds = region.last_seconds;
        } else {
          regions.push_back(region);
        }
      }
    }
    off_count = 0;
  };
  for (std::size_t i = 0; i < tracked.size(); ++i) {
    if (nearest_distance(grid, tracked[i]) > kOffGridSeconds) {
      if (off_count == 0) run_first = i;
      run_last = i;
      ++off_count;
      since_off = 0;
    } else if (off_count > 0 && ++since_off > kMaxOnGridGap) {
      close_run();
    }
  }
  // Closes a run still open when the tracked beats end.
  close_run();
  return regions;
}

std::vector<double> follow_drift(std::span<const double> grid, std::span<const double> tracked,
                                 std::span<const DriftRegion> regions, const FineOnsets& fine) {
  std::vector<double> beats(grid.begin(), grid.end());
  const double grid_interval = median_interval(grid);
  for (const DriftRegion& region : regions) {
    // Grid beats up to half an interval outside a region go too, so the grid beat next to an edge
    // does not sit beside the tracked beat that replaces it.
    const double from = region.first_seconds - 0.5 * grid_interval;
    const double to = region.last_seconds + 0.5 * grid_interval;
    std::erase_if(beats, [&](double beat) { return beat > from && beat < to; });
    for (double beat : tracked) {
      if (beat >= region.first_seconds && beat <= region.last_seconds) beats.push_back(snapped(beat, fine));
    }
  }
  std::sort(beats.begin(), beats.end());
  std::vector<double> spaced;
  for (double beat : beats) {
    // A beat closer than 0.4 interval to the last kept one is dropped: with a 0.5 s interval, one
    // 0.15 s after it goes, and the earlier beat stays.
    if (spaced.empty() || beat - spaced.back() >= kClosest * grid_interval) spaced.push_back(beat);
  }
  return spaced;
}

}  // namespace segue::detection
