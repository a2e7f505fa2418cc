/*
 * Looks for one step in tempo by reading each sixteen-beat window's period from the onsets,
 * without the tracker's beats. A millisecond envelope of positive onset strength is built, then
 * pooled into 4 ms bins. Each window folds the pooled envelope at candidate periods around the
 * whole grid's and keeps the best one. The sequence of window periods is split into a steady run
 * before and a steady run after. Each side then gets its own grid fitted on the millisecond
 * envelope, and the step is placed where the two grids' beats carry the most strength. The result
 * is kept only if those beats beat `whole_beats` by `gain_db` per beat.
 */
#include "engine/detection/tempo_steps.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace segue::detection {
namespace {

constexpr double kEnvelopeSeconds = 0.001;
constexpr std::size_t kPool = 4;  // envelope samples per coarse bin
constexpr double kWindowBeats = 16.0;
constexpr double kHopBeats = 4.0;
constexpr double kWindowRange = 0.08;  // relative
constexpr double kWindowStep = 0.002;  // relative
constexpr double kSideStep = 1e-4;     // relative
// With kSideStep this gives 121 candidate periods, from 0.994 to 1.006 times the side's period in
// 0.01 % steps.
constexpr int kSideHalfCount = 60;
constexpr double kMinStep = 0.015;
constexpr double kConsistent = 0.006;
constexpr double kConsistentShare = 0.7;
constexpr std::size_t kMinSideWindows = 6;

// Positive onset strength every `bin_seconds`, each bin the largest of its
// millisecond samples (a coarse bin keeps its attacks).
struct Envelope {
  double bin_seconds = kEnvelopeSeconds;
  std::vector<double> values;
};

Envelope fine_envelope(const FineOnsets& fine, double duration_seconds) {
  Envelope envelope;
  // Truncates, so a final partial millisecond gets no sample.
  const auto count = static_cast<std::size_t>(duration_seconds / kEnvelopeSeconds);
  envelope.values.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    envelope.values[i] = std::max(0.0, fine.strength(static_cast<double>(i) * kEnvelopeSeconds));
  }
  return envelope;
}

Envelope pooled(const Envelope& fine) {
  Envelope coarse;
  coarse.bin_seconds = fine.bin_seconds * static_cast<double>(kPool);
  // Trailing samples fewer than kPool are dropped, so the max_element range below never runs past
  // the fine envelope.
  coarse.values.resize(fine.values.size() / kPool);
  for (std::size_t j = 0; j < coarse.values.size(); ++j) {
    const auto first = fine.values.begin() + static_cast<std::ptrdiff_t>(j * kPool);
    coarse.values[j] = *std::max_element(first, first + static_cast<std::ptrdiff_t>(kPool));
  }
  return coarse;
}

struct Fold {
  double score = 0.0;
  double phase_seconds = 0.0;  // after the start of the folded span
};

// The envelope over [start, end) folded at `period_seconds`: the best pair
// of neighbouring phase bins (an attack may straddle two).
Fold fold(const Envelope& envelope, double start_seconds, double end_seconds, double period_seconds,
          std::vector<double>& bins) {
  const double bin = envelope.bin_seconds;
  // For example, a 0.5 s period on 4 ms bins gives 125 phase bins, the last one only partly
  // covered.
  const auto count = static_cast<std::size_t>(std::ceil(period_seconds / bin));
  bins.assign(count, 0.0);
  const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(start_seconds / bin)));
  const auto last = std::min(envelope.values.size(), static_cast<std::size_t>(std::max(0.0, end_seconds / bin)));
  // A span with no samples scores 0; callers replace their best only on a strictly higher score,
  // so such a span is never chosen.
  if (first >= last) return {};
  // The phase advances a bin a sample, wrapping at the period.
  double offset = std::fmod(static_cast<double>(first) * bin - start_seconds, period_seconds);
  for (std::size_t j = first; j < last; ++j) {
    // The period is rarely a whole number of bins, so offset/bin can reach `count`; clamping puts
    // that sliver into the last bin.
    bins[std::min(count - 1, static_cast<std::size_t>(offset / bin))] += envelope.values[j];
    offset += bin;
    if (offset >= period_seconds) offset -= period_seconds;
  }
  Fold best;
  for (std::size_t b = 0; b < count; ++b) {
    const double pair = bins[b] + bins[(b + 1) % count];
    // The phase is the boundary between the two bins of the pair. For example, b = 10 on 4 ms bins
    // gives 44 ms.
    if (pair > best.score) best = {pair, (static_cast<double>(b) + 1.0) * bin};
  }
  return best;
}

double median(std::vector<double> values) {
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  // For an even count this is the upper middle: {1, 2, 3, 4} gives 3. Needs a non-empty vector;
  // the split loop always passes at least kMinSideWindows values.
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

double share_within(std::span<const double> values, double centre) {
  const auto near = std::count_if(values.begin(), values.end(),
                                  [&](double value) { return std::abs(value - centre) <= kConsistent; });
  return static_cast<double>(near) / static_cast<double>(values.size());
}

// One side's grid over [start, end): the period near `period_seconds` to
// 0.01 %, the phase from the fold, then on the beat rather than between
// beats (the fold follows loud hats as readily as kicks), then refined to
// the fine onsets.
Grid fit_side(const Envelope& envelope, const FrameOnsets& onsets, const FineOnsets& fine, double start_seconds,
              double end_seconds, double period_seconds) {
  std::vector<double> bins;
  Fold best;
  double best_period = period_seconds;
  // On ties the lowest period wins. If every fold scores 0, the given period and a phase of 0 are
  // kept.
  for (int k = -kSideHalfCount; k <= kSideHalfCount; ++k) {
    const double period = period_seconds * (1.0 + k * kSideStep);
    const Fold folded = fold(envelope, start_seconds, end_seconds, period, bins);
    if (folded.score > best.score) {
      best = folded;
      best_period = period;
    }
  }
  const Grid folded{start_seconds + best.phase_seconds, best_period};
  return refine_grid(on_beat_phase(folded, onsets, start_seconds, end_seconds), fine, start_seconds, end_seconds);
}

double strength_sum(const FineOnsets& fine, std::span<const double> beats) {
  double sum = 0.0;
  for (double beat : beats) sum += fine.strength(beat);
  return sum;
}

}  // namespace

std::optional<TempoStep> find_tempo_step(const FineOnsets& fine, const FrameOnsets& onsets,
                                         double whole_period_seconds, std::span<const double> whole_beats,
                                         double duration_seconds, double gain_db) {
  const double period = whole_period_seconds;
  // The negated test also rejects a NaN period. `whole_beats` must be non-empty because the
  // strength mean below divides by its size.
  if (!(period > 0.0) || duration_seconds < 48.0 * period || whole_beats.empty()) return std::nullopt;
  const Envelope envelope = fine_envelope(fine, duration_seconds);
  const Envelope coarse = pooled(envelope);

  // Each window's period, relative to the whole grid's.
  std::vector<double> relative;
  std::vector<double> window_starts;
  std::vector<double> bins;
  // lround(0.08 / 0.002) = 40, so each window tries 81 periods, from 0.92 to 1.08 times the
  // grid's.
  const int half_count = static_cast<int>(std::lround(kWindowRange / kWindowStep));
  // Windows overlap by twelve beats. A 48-beat track yields starts 0, 4, …, 32, only nine windows,
  // so in practice about 60 beats are needed for the twelve windows required below.
  for (double start = 0.0; start + kWindowBeats * period <= duration_seconds; start += kHopBeats * period) {
    Fold best;
    int best_k = 0;
    for (int k = -half_count; k <= half_count; ++k) {
      const Fold folded = fold(coarse, start, start + kWindowBeats * period, period * (1.0 + k * kWindowStep), bins);
      if (folded.score > best.score) {
        best = folded;
        best_k = k;
      }
    }
    // For example, best_k = -5 records -0.01, a window 1 % shorter in period.
    relative.push_back(best_k * kWindowStep);
    window_starts.push_back(start);
  }
  const std::size_t count = relative.size();
  if (count < 2 * kMinSideWindows) return std::nullopt;

  // The split with the most windows agreeing with their side.
  std::size_t split = 0;
  double before_relative = 0.0;
  double after_relative = 0.0;
  double best_share = 0.0;
  // Each side keeps at least kMinSideWindows windows.
  for (std::size_t s = kMinSideWindows; s + kMinSideWindows <= count; ++s) {
    const std::span<const double> left(relative.data(), s);
    const std::span<const double> right(relative.data() + s, count - s);
    const double left_median = median({left.begin(), left.end()});
    const double right_median = median({right.begin(), right.end()});
    if (std::abs(right_median - left_median) < kMinStep) continue;
    const double left_share = share_within(left, left_median);
    const double right_share = share_within(right, right_median);
    if (left_share < kConsistentShare || right_share < kConsistentShare) continue;
    // This is the fraction of all windows that agree with their side. For example, 10 windows at
    // 0.8 and 20 at 0.9 give (8 + 18) / 30 ≈ 0.87.
    const double share = (left_share * static_cast<double>(s) + right_share * static_cast<double>(count - s)) /
                         static_cast<double>(count);
    if (share > best_share) {
      best_share = share;
      split = s;
      before_relative = left_median;
      after_relative = right_median;
    }
  }
  // Split candidates start at kMinSideWindows, so 0 can only mean that no split passed both tests.
  if (split == 0) return std::nullopt;

  // The step lies between the last window that reads the tempo before and
  // the first that reads the tempo after.
  std::size_t last_before = split - 1;
  while (last_before > 0 && std::abs(relative[last_before] - before_relative) > kConsistent) --last_before;
  std::size_t first_after = split;
  while (first_after + 1 < count && std::abs(relative[first_after] - after_relative) > kConsistent) ++first_after;
  // Windows overlap, so the end of the last window before may lie after the start of the first
  // window after; min and max order the two either way.
  const double low = std::min(window_starts[last_before] + kWindowBeats * period, window_starts[first_after]);
  const double high = std::max(window_starts[last_before] + kWindowBeats * period, window_starts[first_after]);
  const double margin = 4.0 * period;
  const double search_from = low - margin;
  const double search_to = high + margin;
  // Each side must keep at least sixteen beats of its own music outside the searched zone.
  if (search_from < 16.0 * period || search_to > duration_seconds - 16.0 * period) return std::nullopt;

  TempoStep step;
  // Fitted on the millisecond envelope rather than the pooled one, for finer phase.
  step.before = fit_side(envelope, onsets, fine, 0.0, search_from, period * (1.0 + before_relative));
  step.after = fit_side(envelope, onsets, fine, search_to, duration_seconds, period * (1.0 + after_relative));

  // The step on the beat of `after` where the two grids together carry the
  // most onset strength around it.
  const double around_from = search_from - margin;
  const double around_to = search_to + margin;
  // This sentinel stays if the after grid has no beat in the search zone; that case is rejected
  // below.
  double best_sum = -1e300;
  for (double beat : grid_beats(step.after, search_from, search_to)) {
    // Half a beat before the candidate beat, matching the meaning of `at_seconds` in the header.
    const double at = beat - 0.5 * step.after.period_seconds;
    const double sum = strength_sum(fine, grid_beats(step.before, around_from, at)) +
                       strength_sum(fine, grid_beats(step.after, at, around_to));
    if (sum > best_sum) {
      best_sum = sum;
      step.at_seconds = at;
    }
  }
  if (best_sum == -1e300) return std::nullopt;

  std::vector<double> beats = grid_beats(step.before, 0.0, step.at_seconds);
  const std::vector<double> after = grid_beats(step.after, step.at_seconds, duration_seconds);
  beats.insert(beats.end(), after.begin(), after.end());
  const double whole_mean = strength_sum(fine, whole_beats) / static_cast<double>(whole_beats.size());
  // The max with 1 keeps an empty beat list from dividing by zero.
  const double steps_mean = strength_sum(fine, beats) / static_cast<double>(std::max<std::size_t>(1, beats.size()));
  // The negated comparison also rejects a NaN mean.
  if (!(steps_mean > whole_mean + gain_db)) return std::nullopt;
  return step;
}

}  // namespace segue::detection
