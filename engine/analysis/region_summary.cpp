#include "engine/analysis/region_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "engine/numeric.hpp"

namespace segue {
namespace {

// A window's level for the slope fit: silence and near-silence sit at the
// floor so that one quiet window cannot drag the fit towards minus infinity.
float slope_level_db(float rms, const AnalysisSettings& settings) {
  const float floor_db = settings.slope_floor_db;
  if (!(rms > settings.silence_rms)) return floor_db;
  // Never NaN here, so a plain comparison is the floor fmax would give.
  const float db = 20.0f * std::log10(rms);
  return db < floor_db ? floor_db : db;
}

using WindowIterator = std::vector<WindowFeatures>::const_iterator;

// The first pass over a region: every plain sum, and the means the centred
// sums need. The slope fit's x is the time from the region's first centre.
struct PlainSums {
  float rms_squares = 0.0f;
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
  float energy = 0.0f;
  float weighted_centroid = 0.0f;
  float flux = 0.0f;
  double x = 0.0;
  double y = 0.0;
};

PlainSums plain_sums(WindowIterator lo, WindowIterator hi, const AnalysisSettings& settings) {
  const double time_lo = lo->time;
  PlainSums sums;
  for (auto it = lo; it != hi; ++it) {
    const WindowFeatures& f = *it;
    sums.rms_squares += f.rms * f.rms;
    sums.low += f.low;
    sums.mid += f.mid;
    sums.high += f.high;
    const float e = f.low + f.mid + f.high;
    sums.energy += e;
    sums.weighted_centroid += e * f.centroid_hz;
    sums.flux += f.flux;
    sums.x += f.time - time_lo;
    sums.y += static_cast<double>(slope_level_db(f.rms, settings));
  }
  return sums;
}

// The second pass: the centred sums, from the means of the first. The
// one-pass textbook formulas round differently, so they are not used; the
// levels are computed again rather than kept in a list.
struct CentredSums {
  float flux_spread = 0.0f;
  double covariance = 0.0;
  double x_spread = 0.0;
};

CentredSums centred_sums(WindowIterator lo, WindowIterator hi, float flux_mean, double x_mean, double y_mean,
                         const AnalysisSettings& settings) {
  const double time_lo = lo->time;
  CentredSums sums;
  for (auto it = lo; it != hi; ++it) {
    const float deviation = it->flux - flux_mean;
    sums.flux_spread += deviation * deviation;
    const double dx = (it->time - time_lo) - x_mean;
    const double dy = static_cast<double>(slope_level_db(it->rms, settings)) - y_mean;
    sums.covariance += dx * dy;
    sums.x_spread += dx * dx;
  }
  return sums;
}

}  // namespace

RegionFeatures summarize(const TrackAnalysis& analysis, double start, double end,
                         const AnalysisSettings& settings) {
  const RegionFeatures empty;
  const auto& windows = analysis.windows;
  // Written so that a NaN bound also gives the empty summary.
  if (windows.empty() || !(start <= end)) return empty;

  const auto lo = std::partition_point(windows.begin(), windows.end(),
                                       [&](const WindowFeatures& f) { return f.time < start; });
  const auto hi = std::partition_point(lo, windows.end(), [&](const WindowFeatures& f) { return f.time <= end; });
  if (lo >= hi) return empty;
  const std::size_t n = static_cast<std::size_t>(hi - lo);
  const float count = static_cast<float>(n);

  const PlainSums plain = plain_sums(lo, hi, settings);
  RegionFeatures out;
  const float level = std::sqrt(plain.rms_squares / count);
  out.level_db = level > settings.silence_rms ? 20.0f * std::log10(level) : empty.level_db;
  const float band_total = plain.low + plain.mid + plain.high;
  if (band_total > kFloatEpsilon) {
    out.low_share = plain.low / band_total;
    out.mid_share = plain.mid / band_total;
    out.high_share = plain.high / band_total;
  }
  out.centroid_hz = plain.energy > kFloatEpsilon ? plain.weighted_centroid / plain.energy : 0.0f;

  if (n == 1) return out;  // no spread and no slope in a single window

  const float flux_mean = plain.flux / count;
  const CentredSums centred = centred_sums(lo, hi, flux_mean, plain.x / static_cast<double>(n),
                                           plain.y / static_cast<double>(n), settings);
  const float sigma = std::sqrt(centred.flux_spread / count);
  if (sigma > kFloatEpsilon) {
    const float threshold = flux_mean + settings.onset_sensitivity * sigma;
    // Third pass over the flux alone: the threshold needs the spread.
    std::size_t onsets = 0;
    for (auto it = lo; it != hi; ++it) onsets += it->flux > threshold ? 1 : 0;
    out.onset_density = static_cast<float>(onsets) / count;
  }
  out.level_slope =
      centred.x_spread > 2.220446049250313e-16 ? static_cast<float>(centred.covariance / centred.x_spread) : 0.0f;
  return out;
}

}  // namespace segue
