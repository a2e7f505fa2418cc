// The summary of a track's analysis windows over a time range: level, band
// shares, centroid, onset density and level slope.
#pragma once

#include "engine/types/analysis.hpp"
#include "engine/types/analysis_settings.hpp"

namespace segue {

// Summarises the windows whose centre lies in [start, end] seconds (both
// included); no window there, start > end or a NaN bound give the empty
// summary. The settings give the onset threshold (`onset_sensitivity`
// standard deviations above the mean flux), the silence level and the slope
// fit's floor. `analysis.windows` must be in increasing `time`. Binary
// search, then passes over the region only: allocates nothing, keeps no
// state, safe to call from any thread on a shared analysis.
RegionFeatures summarize(const TrackAnalysis& analysis, double start, double end,
                         const AnalysisSettings& settings);

}  // namespace segue
