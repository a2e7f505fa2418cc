#include "engine/detection/cues.hpp"

#include <algorithm>
#include <cmath>

namespace segue::detection {
namespace {

constexpr double kBodyPercentile = 0.8;
constexpr double kBodyRangeDb = 8.0;
constexpr std::size_t kBodyRun = 3;
constexpr std::size_t kFadeBars = 4;
constexpr double kFadeDepthDb = 9.0;
constexpr double kFloorDb = -120.0;

}  // namespace

std::vector<double> bar_levels_db(const FineOnsets& fine, std::span<const double> downbeats, double duration_seconds) {
  std::vector<double> levels;
  levels.reserve(downbeats.size());
  for (std::size_t i = 0; i < downbeats.size(); ++i) {
    double end = duration_seconds;
    if (i + 1 < downbeats.size()) {
      end = downbeats[i + 1];
    } else if (i > 0) {
      end = std::min(duration_seconds, downbeats[i] + (downbeats[i] - downbeats[i - 1]));
    }
    const double frames = (end - downbeats[i]) * fine.rate_hz();
    const double mean_square = frames > 0.0 ? fine.energy(downbeats[i], end) / frames : 0.0;
    levels.push_back(mean_square > 0.0 ? std::max(kFloorDb, 10.0 * std::log10(mean_square)) : kFloorDb);
  }
  return levels;
}

CueWindows find_cues(std::span<const double> levels, std::span<const double> downbeats, double duration_seconds) {
  CueWindows cues{0.0, duration_seconds};
  const std::size_t bars = std::min(levels.size(), downbeats.size());
  if (bars == 0) return cues;
  std::vector<double> sorted(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(bars));
  std::sort(sorted.begin(), sorted.end());
  const double body = sorted[std::min(bars - 1, static_cast<std::size_t>(kBodyPercentile * static_cast<double>(bars)))];
  auto in_body = [&](std::size_t bar) { return levels[bar] >= body - kBodyRangeDb; };
  const std::size_t run = std::min(kBodyRun, bars);
  auto run_from = [&](std::size_t first) {
    for (std::size_t b = first; b < first + run; ++b) {
      if (!in_body(b)) return false;
    }
    return true;
  };

  std::size_t first_body = 0;
  while (first_body + run <= bars && !run_from(first_body)) ++first_body;
  if (first_body + run > bars) first_body = 0;
  std::size_t last_run = bars - run;
  while (last_run > first_body && !run_from(last_run)) --last_run;
  std::size_t end_bar = last_run + run;  // the first bar after the body

  // A fade: walk back from the last bar while each bar is quieter than the
  // one before it.
  std::size_t fade_start = bars - 1;
  while (fade_start > 0 && levels[fade_start] < levels[fade_start - 1]) --fade_start;
  if (bars - fade_start >= kFadeBars && levels[fade_start] - levels[bars - 1] >= kFadeDepthDb &&
      fade_start > first_body) {
    // The loudest bar of the run still plays at full level; the fade takes
    // over from the next downbeat.
    end_bar = std::min(end_bar, fade_start + 1);
  }

  cues.mix_in_seconds = downbeats[first_body];
  if (end_bar < bars) {
    cues.mix_out_seconds = downbeats[end_bar];
  } else {
    const double bar = bars > 1 ? downbeats[bars - 1] - downbeats[bars - 2] : duration_seconds - downbeats[0];
    const double next = downbeats[bars - 1] + bar;
    cues.mix_out_seconds = next <= duration_seconds + 1e-9 ? next : downbeats[bars - 1];
  }
  return cues;
}

}  // namespace segue::detection
