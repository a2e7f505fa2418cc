/*
 * Helpers the writer applies to float samples: a finiteness check, replacement of non-finite
 * values, and rounding onto an integer grid.
 */
#include "engine/codec/sample_conditioning.hpp"

#include <algorithm>
#include <cmath>

namespace segue::codec {

bool all_finite(std::span<const float> samples) {
  return std::all_of(samples.begin(), samples.end(), [](float x) { return std::isfinite(x); });
}

void replace_non_finite(std::span<const float> samples, std::vector<float>& out) {
  out.resize(samples.size());
  std::transform(samples.begin(), samples.end(), out.begin(), [](float x) {
    if (std::isnan(x)) return 0.0F;
    if (std::isinf(x)) return x > 0 ? 1.0F : -1.0F;
    return x;
  });
}

void round_to_grid(std::span<const float> samples, double steps_per_unit, std::span<float> out) {
  // In double: x × 2^23 is exact there, and the quotient is a float exactly.
  std::transform(samples.begin(), samples.end(), out.begin(), [steps_per_unit](float x) {
    // With steps_per_unit 32768, 0.50002 × 32768 ≈ 16384.66 rounds to 16385, so 16385/32768 is
    // stored; out must be at least as long as samples.
    return static_cast<float>(std::round(static_cast<double>(x) * steps_per_unit) / steps_per_unit);
  });
}

}  // namespace segue::codec
