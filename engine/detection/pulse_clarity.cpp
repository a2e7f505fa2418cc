#include "engine/detection/pulse_clarity.hpp"

#include <algorithm>

namespace segue::detection {
namespace {

constexpr int kBetweenPoints = 32;
constexpr double kStrengthCapDb = 20.0;
constexpr double kEdgeSeconds = 0.020;

}  // namespace

double pulse_clarity(const FineOnsets& fine, std::span<const double> beats, double duration_seconds) {
  // Clipped so that one huge attack (or the silence before a track's first
  // sample) cannot stand for a pulse, and so that decays (negative
  // strengths) between beats do not lower the reference.
  auto clipped = [&](double time_seconds) { return std::clamp(fine.strength(time_seconds), 0.0, kStrengthCapDb); };
  double lead_sum = 0.0;
  std::size_t counted = 0;
  for (std::size_t k = 0; k + 1 < beats.size(); ++k) {
    if (beats[k] < kEdgeSeconds || beats[k + 1] > duration_seconds - kEdgeSeconds) continue;
    const double interval = beats[k + 1] - beats[k];
    double between = 0.0;
    for (int i = 1; i < kBetweenPoints; ++i) between += clipped(beats[k] + interval * i / kBetweenPoints);
    lead_sum += clipped(beats[k]) - between / (kBetweenPoints - 1);
    ++counted;
  }
  if (counted == 0) return 0.0;
  return std::clamp(lead_sum / static_cast<double>(counted) / kFullPulseLeadDb, 0.0, 1.0);
}

}  // namespace segue::detection
