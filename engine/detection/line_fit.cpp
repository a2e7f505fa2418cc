/*
 * Fits a line by ordinary least squares: means first, then centred sums, giving nothing for too
 * few points, unequal lengths or identical x values.
 */
#include "engine/detection/line_fit.hpp"

namespace segue::detection {

std::optional<Line> least_squares(std::span<const double> x, std::span<const double> y) {
  if (x.size() < 2 || y.size() != x.size()) return std::nullopt;
  const double n = static_cast<double>(x.size());
  double mean_x = 0.0, mean_y = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    mean_x += x[i];
    mean_y += y[i];
  }
  mean_x /= n;
  mean_y /= n;
  double sxx = 0.0, sxy = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    sxx += (x[i] - mean_x) * (x[i] - mean_x);
    sxy += (x[i] - mean_x) * (y[i] - mean_y);
  }
  // The negated test also rejects NaN. For x 0,1,2 and y 1,3,5: sxx 2, sxy 4, slope 2, intercept
  // 1.
  if (!(sxx > 0.0)) return std::nullopt;
  const double slope = sxy / sxx;
  return Line{mean_y - slope * mean_x, slope};
}

}  // namespace segue::detection
