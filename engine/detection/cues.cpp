#include "engine/detection/cues.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

namespace segue::detection {
namespace {

constexpr double kBodyPercentile = 0.8;
constexpr double kBodyRangeDb = 8.0;
constexpr std::size_t kBodyRun = 3;
constexpr double kFadeDepthDb = 9.0;
constexpr double kFadeMidDb = 3.0;
constexpr double kNearBodyDb = 0.5;
constexpr std::size_t kLocalBodyBars = 8;
constexpr double kFloorDb = -120.0;

double median(std::vector<double> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Each bar's level as the median of it and its neighbours: one louder bar
// (an accent, a fill) or one quieter one never reads as a trend.
std::vector<double> smoothed(std::span<const double> levels) {
  std::vector<double> out(levels.size());
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const std::size_t before = i > 0 ? i - 1 : i;
    const std::size_t after = std::min(levels.size() - 1, i + 1);
    out[i] = median({levels[before], levels[i], levels[after]});
  }
  return out;
}

// The first bar of a final fade-out, or nothing. The smoothed level must
// end kFadeDepthDb under the body and stay there; going back from there,
// the decline's steep part starts after the last bar within kFadeMidDb of
// the body. The loudest smoothed bar of the eight before that is the music
// the fade takes away (a breakdown before the last chorus must not stand
// for it, and the track's loudest part elsewhere need not), and the fade
// starts after the last two bars in a row still within kNearBodyDb of it
// (or within the typical step between its bars, when that is larger). A quieter last
// section that then stops counts the same way: it is an outro. A drop
// straight from the body to the depth (or one bar on the way) is the end
// of the music, which the body rule places.
std::optional<std::size_t> fade_start(std::span<const double> levels, std::span<const double> smooth, double body) {
  const std::size_t bars = smooth.size();
  std::size_t deep = bars;
  while (deep > 0 && smooth[deep - 1] <= body - kFadeDepthDb) --deep;
  if (deep == bars || deep == 0) return std::nullopt;
  std::size_t steep = deep;
  while (steep > 0 && smooth[steep - 1] < body - kFadeMidDb) --steep;
  if (steep == 0) return std::nullopt;
  const std::size_t from = steep > kLocalBodyBars ? steep - kLocalBodyBars : 0;
  const double local = *std::max_element(smooth.begin() + static_cast<std::ptrdiff_t>(from),
                                         smooth.begin() + static_cast<std::ptrdiff_t>(steep));
  // Back over the bars themselves (an accent early in the fade lifts its
  // neighbours' medians to the body's level), through any lone bar at the
  // body's level: two in a row end the fade.
  // Music whose bars alternate loud and soft (a two-bar phrase) has soft
  // bars far under its loudest by nature: the margin grows to the typical
  // step between neighbouring bars there.
  std::vector<double> steps;
  for (std::size_t j = from + 1; j < steep; ++j) steps.push_back(std::abs(levels[j] - levels[j - 1]));
  const double near_body = local - std::max(kNearBodyDb, steps.empty() ? 0.0 : median(steps));
  std::size_t start = deep;
  while (start > 0 && !(levels[start - 1] >= near_body && (start < 2 || levels[start - 2] >= near_body))) --start;
  if (start == 0 || deep - start < 2) return std::nullopt;
  return start;
}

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

  const std::vector<double> smooth = smoothed(levels.first(bars));
  if (const auto fade = fade_start(levels.first(bars), smooth, body); fade && *fade > first_body) end_bar = std::min(end_bar, *fade);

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
