// What the planner knows about one track beyond its beat grid: the analysis
// window measurements of the stretch a transition can touch, and the record
// of their summary over a time range (computed by
// engine/analysis/region_summary.hpp).
#pragma once

#include <cstdint>
#include <vector>

namespace segue {

// One analysis window (engine/analysis/spectrum.hpp).
struct WindowFeatures {
  double time = 0.0;         // centre of the window, seconds on the track's timeline
  float rms = 0.0f;          // of the window's mono samples, before the Hann taper
  float low = 0.0f;          // sum of bin magnitudes below the low split
  float mid = 0.0f;          // between the splits
  float high = 0.0f;         // from the high split up
  float centroid_hz = 0.0f;  // magnitude-weighted mean bin frequency
  float flux = 0.0f;         // mean positive magnitude change against the previous window
};

struct TrackAnalysis {
  std::vector<WindowFeatures> windows;  // in increasing `time`
  std::uint32_t beats_per_bar = 4;    // estimated from the downbeats
  std::uint32_t bars_per_phrase = 4;  // the setting, raised to 1 when 0
};

// The summary of the windows in a time range. The defaults are the summary of
// an empty range.
struct RegionFeatures {
  float level_db = -120.0f;            // quadratic mean of the windows' rms, in dB
  float low_share = 1.0f / 3.0f;       // the three shares add up to 1
  float mid_share = 1.0f / 3.0f;
  float high_share = 1.0f / 3.0f;
  float centroid_hz = 0.0f;            // band-magnitude-weighted mean centroid
  float onset_density = 0.0f;          // fraction of windows whose flux stands out
  float level_slope = 0.0f;            // least-squares slope of window levels, dB per second
};

}  // namespace segue
