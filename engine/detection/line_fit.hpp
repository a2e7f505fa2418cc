// A least-squares line y = intercept + slope x, the grid fit's and the
// tempo splitter's common tool.
#pragma once

#include <optional>
#include <span>

namespace segue::detection {

struct Line {
  double intercept = 0.0;
  double slope = 0.0;
  double at(double x) const { return intercept + slope * x; }
};

// Nothing for fewer than two points or when every x is the same. `x` and
// `y` have the same length.
std::optional<Line> least_squares(std::span<const double> x, std::span<const double> y);

}  // namespace segue::detection
