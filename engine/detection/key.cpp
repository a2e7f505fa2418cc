#include "engine/detection/key.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include <dsp/keydetection/GetKeyMode.h>

namespace segue::detection {
namespace {

constexpr std::array<const char*, 12> kMajorNames = {"C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B"};
constexpr std::array<const char*, 12> kMinorNames = {"C", "C#", "D", "Eb", "E", "F", "F#", "G", "G#", "A", "Bb", "B"};
// Frames quieter than this (mean square, about -60 dBFS) do not vote.
constexpr double kSilentMeanSquare = 1e-6;
// A frame's vote counts by how far its best key profile correlation rises
// above this. Frames of drums alone correlate about 0.2 with every key
// (their chroma is a smooth slope, not a scale) and would otherwise outvote
// the music: a generated C major track with a drum intro and outro read as
// C# minor.
constexpr double kToneless = 0.35;

std::mutex& estimator_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

MusicalKey make_key(int tonic, bool minor) {
  tonic = ((tonic % 12) + 12) % 12;
  MusicalKey key;
  key.tonic = tonic;
  key.minor = minor;
  key.name = std::string(minor ? kMinorNames[static_cast<std::size_t>(tonic)] : kMajorNames[static_cast<std::size_t>(tonic)]) +
             (minor ? " minor" : " major");
  const int major_tonic = minor ? (tonic + 3) % 12 : tonic;
  const int fifths = (major_tonic * 7) % 12;  // C 0, G 1, D 2, ...
  key.camelot = std::to_string((fifths + 7) % 12 + 1) + (minor ? "A" : "B");
  return key;
}

std::optional<KeyEstimate> estimate_key(std::span<const float> mono, int rate_hz) {
  std::array<double, 25> weights{};
  std::array<double, 25> counts{};
  double total_weight = 0.0;
  double voters = 0.0;
  {
    std::lock_guard guard(estimator_lock());
    // Tuning 440 Hz; chroma averaged over 10 frames and keys median-filtered
    // over 10, the library's own defaults.
    GetKeyMode estimator(rate_hz, 440.0f, 10.0, 10.0);
    const std::size_t block = estimator.getBlockSize();
    const std::size_t hop = estimator.getHopSize();
    // Less than one chroma frame of audio says nothing about a key.
    if (mono.size() < block) return std::nullopt;
    std::vector<double> frame(block);
    for (std::size_t start = 0; start < mono.size(); start += hop) {
      double energy = 0.0;
      for (std::size_t i = 0; i < block; ++i) {
        const std::size_t at = start + i;
        frame[i] = at < mono.size() ? mono[at] : 0.0;
        energy += frame[i] * frame[i];
      }
      const int key = estimator.process(frame.data());
      if (energy / static_cast<double>(block) < kSilentMeanSquare || key < 1 || key > 24) continue;
      const double* strengths = estimator.getKeyStrengths();
      const double strongest = *std::max_element(strengths, strengths + 24);
      const double weight = std::max(0.0, strongest - kToneless);
      weights[static_cast<std::size_t>(key)] += weight;
      total_weight += weight;
      counts[static_cast<std::size_t>(key)] += 1.0;
      voters += 1.0;
    }
  }
  if (voters == 0.0) return std::nullopt;
  // Without a single tonal frame (drums alone) every frame counts the same,
  // and the estimate says how little it rests on.
  const bool tonal = total_weight > 0.0;
  const std::array<double, 25>& votes = tonal ? weights : counts;
  const auto best = static_cast<int>(std::max_element(votes.begin(), votes.end()) - votes.begin());
  // The library numbers C major 1 to B major 12, then C minor 13 to B minor 24.
  KeyEstimate estimate;
  estimate.key = make_key((best - 1) % 12, best > 12);
  estimate.confidence = tonal ? votes[static_cast<std::size_t>(best)] / total_weight
                              : 0.25 * votes[static_cast<std::size_t>(best)] / voters;
  return estimate;
}

}  // namespace segue::detection
