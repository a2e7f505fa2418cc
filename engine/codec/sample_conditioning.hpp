// What the writer does to samples before the codec library sees them.
//
// Non-finite samples: NaN is written as silence (0) and an infinity as full
// scale of its sign (±1), in every format. Some encoders abort the process
// on a non-finite sample, and one NaN fed to the rate converter would smear
// across its whole filter length, so this happens before any resampling.
//
// Integer grid: libsndfile scales a float to 32 bits, rounds there and
// drops the low bits for 16- and 24-bit WAV, which floors the sample on the
// target grid (a bias of half a step). Rounding to the grid first, to
// nearest with halves away from zero, makes the stored value the nearest
// step: the library's own conversion of an on-grid value is exact.
#pragma once

#include <span>
#include <vector>

namespace segue::codec {

// True when every sample is finite (nothing to condition).
bool all_finite(std::span<const float> samples);

// `samples` with NaN as 0 and ±infinity as ±1, into `out` (resized).
void replace_non_finite(std::span<const float> samples, std::vector<float>& out);

// Each sample rounded to the nearest multiple of 1 / `steps_per_unit`
// (2^(bits-1)), halves away from zero, into `out` (same size as samples).
void round_to_grid(std::span<const float> samples, double steps_per_unit, std::span<float> out);

}  // namespace segue::codec
