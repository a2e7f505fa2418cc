/*
 * Picks which position in the bar holds the downbeat by scoring every beat on three cues: the
 * DownBeat analyser's spectral difference, the low-band accent, and the level change across one
 * bar. Each cue is divided by its own mean, the sum is averaged per position (beat index modulo
 * beats_per_bar), and the best position wins. harmony_changes feeds the whole mono signal to the
 * analyser in step-sized blocks before it asks for per-beat differences.
 */
#include "engine/detection/downbeats.hpp"

#include <algorithm>
#include <cmath>

#include <dsp/tempotracking/DownBeat.h>

#include "engine/detection/grid_fit.hpp"

namespace segue::detection {
namespace {

// 44.1 kHz / 16: the library's intended ~2.8 kHz for bar-level spectra.
constexpr std::size_t kDecimation = 16;

std::vector<double> harmony_changes(std::span<const float> mono, const FrameOnsets& onsets,
                                    std::span<const double> beats) {
  std::vector<double> changes(beats.size(), 0.0);
  if (beats.size() < 3) return changes;
  DownBeat downbeat(static_cast<float>(onsets.rate_hz), kDecimation, onsets.step_frames);
  const std::size_t step = onsets.step_frames;
  std::vector<float> block(step);
  // The last block is zero-padded to a full step, so each push hands over exactly step samples.
  for (std::size_t start = 0; start < mono.size(); start += step) {
    const std::size_t count = std::min(step, mono.size() - start);
    std::copy_n(mono.begin() + static_cast<std::ptrdiff_t>(start), count, block.begin());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(count), block.end(), 0.0f);
    downbeat.pushAudioBlock(block.data());
  }
  std::size_t length = 0;
  const float* decimated = downbeat.getBufferedAudio(length);
  std::vector<double> beat_frames;
  beat_frames.reserve(beats.size());
  // Beat times become onset-frame positions as seconds × rate / step: for example, 1.0 s at 44100
  // Hz with a step of 512 gives 86.13.
  for (double beat : beats) beat_frames.push_back(beat * onsets.rate_hz / static_cast<double>(step));
  // Only the per-beat differences from getBeatSD are read afterwards; the downbeat list
  // findDownBeats fills is left unread.
  std::vector<int> unused;
  downbeat.findDownBeats(decimated, length, beat_frames, unused);
  std::vector<double> sd;
  downbeat.getBeatSD(sd);
  // Value j compares the beat intervals either side of beat j + 1.
  for (std::size_t j = 0; j < sd.size() && j + 1 < changes.size(); ++j) {
    // Non-finite differences count as no change, and changes[0] stays 0 because no value is
    // shifted into it.
    changes[j + 1] = std::isfinite(sd[j]) ? sd[j] : 0.0;
  }
  return changes;
}

// Dividing by the mean makes each cue average 1, so none outweighs the others by its units; a
// non-positive mean (an empty or all-zero cue) zeroes the cue and leaves it out of the score.
void scale_by_mean(std::vector<double>& values) {
  double sum = 0.0;
  for (double v : values) sum += v;
  const double mean = values.empty() ? 0.0 : sum / static_cast<double>(values.size());
  for (double& v : values) v = mean > 0.0 ? v / mean : 0.0;
}

}  // namespace

DownbeatPhase find_downbeat_phase(std::span<const float> mono, const FrameOnsets& onsets, const FineOnsets& fine,
                                  std::span<const double> beats, std::uint32_t beats_per_bar) {
  DownbeatPhase phase;
  // Fewer than two bars of beats, or bars under two beats, give phase 0 with confidence 0.
  if (beats.size() < 2 * static_cast<std::size_t>(beats_per_bar) || beats_per_bar < 2) return phase;

  std::vector<double> harmony = harmony_changes(mono, onsets, beats);
  std::vector<double> accent(beats.size());
  std::vector<double> phrasing(beats.size());
  // The bar length is the mean beat interval times beats_per_bar: 9 beats spanning 4 s give 0.5 s
  // per beat and 2 s per 4-beat bar.
  const double bar_seconds = (beats.back() - beats.front()) / static_cast<double>(beats.size() - 1) * beats_per_bar;
  for (std::size_t k = 0; k < beats.size(); ++k) {
    accent[k] = low_accent(onsets, beats[k]);
    const double after = fine.energy(beats[k], beats[k] + bar_seconds);
    const double before = fine.energy(beats[k] - bar_seconds, beats[k]);
    // The 1e-9 keeps silence from taking the log of zero, and abs makes a rise and a fall count
    // alike.
    phrasing[k] = std::abs(10.0 * std::log10((after + 1e-9) / (before + 1e-9)));
  }
  scale_by_mean(harmony);
  scale_by_mean(accent);
  scale_by_mean(phrasing);

  std::vector<double> score(beats_per_bar, 0.0);
  std::vector<double> count(beats_per_bar, 0.0);
  // Every position gets at least two beats, since the list holds at least two bars, so no count is
  // zero below.
  for (std::size_t k = 0; k < beats.size(); ++k) {
    score[k % beats_per_bar] += harmony[k] + accent[k] + phrasing[k];
    count[k % beats_per_bar] += 1.0;
  }
  double mean = 0.0;
  for (std::uint32_t m = 0; m < beats_per_bar; ++m) {
    score[m] /= count[m];
    mean += score[m] / beats_per_bar;
  }
  const auto best = static_cast<std::uint32_t>(std::max_element(score.begin(), score.end()) - score.begin());
  double runner_up = 0.0;
  for (std::uint32_t m = 0; m < beats_per_bar; ++m) {
    if (m != best) runner_up = std::max(runner_up, score[m]);
  }
  phase.first_downbeat_index = best;
  // Confidence is the lead over the mean, doubled and clamped to [0, 1]: with scores 1.5, 1.0, 0.8
  // and 0.7 the mean is 1.0 and the lead is 0.5, giving 1.0; a lead of 0.25 gives 0.5.
  phase.confidence = mean > 0.0 ? std::clamp((score[best] - runner_up) / mean / 0.5, 0.0, 1.0) : 0.0;
  return phase;
}

}  // namespace segue::detection
