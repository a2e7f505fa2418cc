/*
 * Pins how summarize reduces the analysis windows whose centre times fall inside a closed range to
 * one RegionFeatures: RMS level in dB, band shares, energy-weighted centroid, onset density and
 * level slope. Empty, reversed or NaN ranges give a fixed empty summary, and a single window gives
 * its own values with zero onset density and slope. reference_summary spells out every step. The
 * randomized test requires summarize to match it bit for bit, so summarize must sum in the same
 * order and apply the same thresholds.
 */
#include "engine/analysis/region_summary.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace segue {
namespace {

const AnalysisSettings kSettings;  // onset sensitivity 1.5

AnalysisSettings with_sensitivity(float sensitivity) {
  AnalysisSettings settings;
  settings.onset_sensitivity = sensitivity;
  return settings;
}

// Arguments follow WindowFeatures' field order: time, rms, low, mid, high, centroid, flux.
WindowFeatures window(double time, float rms, float low = 0, float mid = 0, float high = 0, float centroid = 0,
                    float flux = 0) {
  return {time, rms, low, mid, high, centroid, flux};
}

void expect_empty(const RegionFeatures& r, const char* what) {
  EXPECT_EQ(r.level_db, -120.0f) << what;
  EXPECT_EQ(r.low_share, 1.0f / 3.0f) << what;
  EXPECT_EQ(r.mid_share, 1.0f / 3.0f) << what;
  EXPECT_EQ(r.high_share, 1.0f / 3.0f) << what;
  EXPECT_EQ(r.centroid_hz, 0.0f) << what;
  EXPECT_EQ(r.onset_density, 0.0f) << what;
  EXPECT_EQ(r.level_slope, 0.0f) << what;
}

// With windows at whole seconds 1 to 5, the range [1.2, 1.8] holds no centre. A reversed or NaN
// bound admits nothing, because every comparison with NaN is false.
TEST(RegionSummary, RangesWithoutWindowsGiveTheEmptySummary) {
  TrackAnalysis track;
  expect_empty(summarize(track, 0.0, 10.0, kSettings), "no windows");
  for (int i = 0; i < 5; ++i) track.windows.push_back(window(1.0 + i, 0.5f, 1, 2, 3, 500, 0.1f * i));
  expect_empty(summarize(track, 0.0, 0.99, kSettings), "ends before the first centre");
  expect_empty(summarize(track, 5.01, 9.0, kSettings), "starts after the last centre");
  expect_empty(summarize(track, 1.2, 1.8, kSettings), "between two centres");
  expect_empty(summarize(track, 4.0, 2.0, kSettings), "start after end");
  expect_empty(summarize(track, std::nan(""), 9.0, kSettings), "NaN start");
  expect_empty(summarize(track, 0.0, std::nan(""), kSettings), "NaN end");
}

// Only the window at 0.1 lies in [0.05, 0.15]. Its bands 2, 6 and 12 total 20, giving shares of
// 0.1, 0.3 and 0.6.
TEST(RegionSummary, OneWindowIsItsOwnSummary) {
  TrackAnalysis track;
  track.windows = {window(0.0, 0.1f, 1, 1, 1, 100, 0.0f), window(0.1, 0.5f, 2, 6, 12, 1500, 0.7f),
                  window(0.2, 0.1f, 1, 1, 1, 100, 0.0f)};
  const RegionFeatures r = summarize(track, 0.05, 0.15, kSettings);
  EXPECT_FLOAT_EQ(r.level_db, 20.0f * std::log10(0.5f));
  EXPECT_FLOAT_EQ(r.low_share, 0.1f);
  EXPECT_FLOAT_EQ(r.mid_share, 0.3f);
  EXPECT_FLOAT_EQ(r.high_share, 0.6f);
  EXPECT_FLOAT_EQ(r.centroid_hz, 1500.0f);
  EXPECT_EQ(r.onset_density, 0.0f);
  EXPECT_EQ(r.level_slope, 0.0f);
}

// The windows at 0, 0.25, 0.5 and 0.75 carry centroids 100 to 400. [0.25, 0.5] keeps 200 and 300,
// and a zero-width range on a centre keeps just that window.
TEST(RegionSummary, WindowsOnTheBoundariesAreInside) {
  TrackAnalysis track;
  // Equal band energy, so the centroid is the plain mean of the included ones.
  for (int i = 0; i < 4; ++i) track.windows.push_back(window(0.25 * i, 0.5f, 1, 1, 1, 100.0f * (i + 1)));
  EXPECT_FLOAT_EQ(summarize(track, 0.25, 0.5, kSettings).centroid_hz, 250.0f);
  EXPECT_FLOAT_EQ(summarize(track, 0.0, 0.75, kSettings).centroid_hz, 250.0f);
  EXPECT_FLOAT_EQ(summarize(track, 0.75, 0.75, kSettings).centroid_hz, 400.0f);
  EXPECT_FLOAT_EQ(summarize(track, -5.0, 0.0, kSettings).centroid_hz, 100.0f);
}

// With one flux of 1.0 among nine zeros, the mean is 0.1 and the deviation is sqrt((0.81 + 9 ×
// 0.01) / 10) = 0.3. The default threshold, 0.1 + 1.5 × 0.3 = 0.55, therefore counts one window in
// ten.
TEST(RegionSummary, OnsetDensityCountsFluxAboveTheThreshold) {
  TrackAnalysis spike;
  for (int i = 0; i < 10; ++i) spike.windows.push_back(window(0.01 * i, 0.5f, 1, 1, 1, 100, i == 6 ? 1.0f : 0.0f));
  EXPECT_FLOAT_EQ(summarize(spike, 0.0, 1.0, kSettings).onset_density, 0.1f);
  // mean 0.1, deviation 0.3: a sensitivity of 4 puts the threshold at 1.3,
  // above the spike.
  EXPECT_EQ(summarize(spike, 0.0, 1.0, with_sensitivity(4.0f)).onset_density, 0.0f);
  EXPECT_FLOAT_EQ(summarize(spike, 0.0, 1.0, with_sensitivity(0.0f)).onset_density, 0.1f);

  TrackAnalysis steady;
  for (int i = 0; i < 10; ++i) steady.windows.push_back(window(0.01 * i, 0.5f, 1, 1, 1, 100, 0.25f));
  EXPECT_EQ(summarize(steady, 0.0, 1.0, kSettings).onset_density, 0.0f);
  EXPECT_EQ(summarize(steady, 0.0, 1.0, with_sensitivity(-1.0f)).onset_density, 0.0f);  // no spread, no onsets at all
}

// Each rms is chosen so that its level is 3t - 30 dB, a straight line of 3 dB per second, so any
// subrange fits the same slope.
TEST(RegionSummary, LevelSlopeInDecibelsPerSecond) {
  TrackAnalysis rising;
  // Centres far from 0, so the fit must work relative to the first window.
  for (int i = 0; i <= 20; ++i) {
    const double t = 0.1 * i;
    rising.windows.push_back(window(40.0 + t, std::pow(10.0f, static_cast<float>(3.0 * t - 30.0) / 20.0f), 1, 1, 1));
  }
  EXPECT_NEAR(summarize(rising, 0.0, 100.0, kSettings).level_slope, 3.0f, 1e-4f);
  EXPECT_NEAR(summarize(rising, 40.5, 41.0, kSettings).level_slope, 3.0f, 1e-4f);

  // Each level is clamped to -90 dB before the fit. With two windows 1 s apart the slope is simply
  // their dB difference, so going from 0 dB to silence gives -90.
  const struct {
    float first_rms, second_rms, slope;
  } floors[] = {
      {1.0f, 0.0f, -90.0f},     // silence counts as -90 dB
      {1.0f, 1e-12f, -90.0f},   // so does anything at or below 1e-9
      {1e-5f, 1.0f, 90.0f},     // -100 dB is raised to -90
      {0.0f, 0.0f, 0.0f},
  };
  for (const auto& c : floors) {
    TrackAnalysis pair;
    pair.windows = {window(2.0, c.first_rms), window(3.0, c.second_rms)};
    EXPECT_FLOAT_EQ(summarize(pair, 0.0, 5.0, kSettings).level_slope, c.slope) << c.first_rms << " " << c.second_rms;
  }
}

// Zero rms, zero bands and zero flux reach every fallback at once: -120 dB, equal thirds, zero
// centroid, no spread, and a flat line at -90 dB.
TEST(RegionSummary, SilentWindowsOnly) {
  TrackAnalysis track;
  for (int i = 0; i < 6; ++i) track.windows.push_back(window(0.5 * i, 0.0f));
  expect_empty(summarize(track, 0.0, 10.0, kSettings), "silence");
}

// The mean square is (0.09 + 0.16) / 2 = 0.125. The summed bands 4, 8 and 4 give shares of 0.25,
// 0.5 and 0.25, and the centroid is (8 × 50 + 8 × 800) / 16 = 425.
TEST(RegionSummary, LevelIsTheQuadraticMeanAndSharesAddUp) {
  TrackAnalysis track;
  track.windows = {window(0.0, 0.3f, 4, 2, 2, 50), window(0.1, 0.4f, 0, 6, 2, 800)};
  const RegionFeatures r = summarize(track, 0.0, 0.1, kSettings);
  EXPECT_FLOAT_EQ(r.level_db, 20.0f * std::log10(std::sqrt(0.125f)));
  EXPECT_FLOAT_EQ(r.low_share, 0.25f);
  EXPECT_FLOAT_EQ(r.mid_share, 0.5f);
  EXPECT_FLOAT_EQ(r.high_share, 0.25f);
  EXPECT_FLOAT_EQ(r.centroid_hz, 425.0f);  // both windows carry band energy 8
}

// The summary as written out step by step, temporary lists and all: the
// reference the single-allocation passes must match bit for bit.
RegionFeatures reference_summary(const std::vector<WindowFeatures>& windows, double a, double b, float k) {
  RegionFeatures out;
  std::vector<WindowFeatures> region;
  for (const auto& f : windows) {
    if (f.time >= a && f.time <= b) region.push_back(f);
  }
  if (region.empty()) return out;
  const std::size_t n = region.size();
  float squares = 0, low = 0, mid = 0, high = 0, e_sum = 0, weighted = 0;
  for (const auto& f : region) {
    squares += f.rms * f.rms;
    low += f.low;
    mid += f.mid;
    high += f.high;
    const float e = f.low + f.mid + f.high;
    e_sum += e;
    weighted += e * f.centroid_hz;
  }
  const float level = std::sqrt(squares / static_cast<float>(n));
  out.level_db = level > 1e-9f ? 20.0f * std::log10(level) : -120.0f;
  const float total = low + mid + high;
  if (total > 1.1920929e-7f) {
    out.low_share = low / total;
    out.mid_share = mid / total;
    out.high_share = high / total;
  }
  out.centroid_hz = e_sum > 1.1920929e-7f ? weighted / e_sum : 0.0f;
  // A lone window has no spread or trend to measure, so onset density and slope stay zero.
  if (n == 1) return out;

  float flux_sum = 0;
  for (const auto& f : region) flux_sum += f.flux;
  const float mean = flux_sum / static_cast<float>(n);
  float spread = 0;
  for (const auto& f : region) spread += (f.flux - mean) * (f.flux - mean);
  const float sigma = std::sqrt(spread / static_cast<float>(n));
  // Onsets need some spread, and the comparison is strict, so a flux exactly on the threshold does
  // not count.
  if (sigma > 1.1920929e-7f) {
    std::size_t above = 0;
    for (const auto& f : region) above += f.flux > mean + k * sigma;
    out.onset_density = static_cast<float>(above) / static_cast<float>(n);
  }

  std::vector<double> xs, ys;
  for (const auto& f : region) {
    // Times are taken relative to the first window, so large absolute times do not cost precision
    // in the fit.
    xs.push_back(f.time - region.front().time);
    const float db = f.rms > 1e-9f ? std::fmax(20.0f * std::log10(f.rms), -90.0f) : -90.0f;
    ys.push_back(db);
  }
  double x_mean = 0, y_mean = 0;
  for (double x : xs) x_mean += x;
  for (double y : ys) y_mean += y;
  x_mean /= static_cast<double>(n);
  y_mean /= static_cast<double>(n);
  double num = 0, den = 0;
  for (std::size_t i = 0; i < n; ++i) {
    num += (xs[i] - x_mean) * (ys[i] - y_mean);
    den += (xs[i] - x_mean) * (xs[i] - x_mean);
  }
  // This is an ordinary least-squares slope. Windows that all share one time give a zero
  // denominator and a slope of 0.
  out.level_slope = den > 2.220446049250313e-16 ? static_cast<float>(num / den) : 0.0f;
  return out;
}

// Seed 7 fixes the data: 600 windows 512/44100 s apart from just past 12 s, every 37th one silent.
// Ranges start between 11 and 20 s and last up to 9 s, so some begin before the first window and
// some after the last.
TEST(RegionSummary, MatchesTheStepByStepComputationExactly) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  TrackAnalysis track;
  double t = 12.0;
  for (int i = 0; i < 600; ++i) {
    t += 512.0 / 44100.0;
    const float rms = i % 37 == 0 ? 0.0f : unit(rng) * unit(rng);
    track.windows.push_back(window(t, rms, unit(rng) * 40, unit(rng) * 90, unit(rng) * 30, 200 + 4000 * unit(rng),
                                 unit(rng) * unit(rng) * unit(rng)));
  }
  std::uniform_real_distribution<double> when(11.0, 20.0);
  for (int trial = 0; trial < 200; ++trial) {
    double a = when(rng);
    double b = a + when(rng) - 11.0;
    const RegionFeatures got = summarize(track, a, b, kSettings);
    const RegionFeatures want = reference_summary(track.windows, a, b, kSettings.onset_sensitivity);
    // EXPECT_EQ on floats demands identical values, not closeness.
    EXPECT_EQ(got.level_db, want.level_db) << trial;
    EXPECT_EQ(got.low_share, want.low_share) << trial;
    EXPECT_EQ(got.mid_share, want.mid_share) << trial;
    EXPECT_EQ(got.high_share, want.high_share) << trial;
    EXPECT_EQ(got.centroid_hz, want.centroid_hz) << trial;
    EXPECT_EQ(got.onset_density, want.onset_density) << trial;
    EXPECT_EQ(got.level_slope, want.level_slope) << trial;
  }
}

}  // namespace
}  // namespace segue
