#include "engine/detection/onset_signal.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

#include <dsp/onsets/DetectionFunction.h>

#include "engine/analysis/fft.hpp"

namespace segue::detection {
namespace {

constexpr std::size_t kBlockFrames = 11;
constexpr double kFineWindowSeconds = 0.010;
// Bins 1 to 4 of a 1024-point spectrum at 44.1 kHz: 43 to 172 Hz.
constexpr std::size_t kLowFirstBin = 1;
constexpr std::size_t kLowLastBin = 4;

}  // namespace

Result<FrameOnsets> compute_frame_onsets(std::span<const float> mono, double rate_hz) {
  FrameOnsets onsets;
  onsets.rate_hz = rate_hz;
  const std::size_t step = onsets.step_frames;
  const std::size_t length = 2 * step;
  DFConfig config{};
  config.stepSize = static_cast<unsigned>(step);
  config.frameLength = static_cast<unsigned>(length);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3.0;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1.0;
  config.whiteningFloor = -1.0;
  DetectionFunction function(config);
  // The library's own time-domain path runs its own, much slower FFT; the
  // spectra it is fed here differ from it only by a fixed phase flip per
  // bin (no fft-shift), which the complex difference's phase prediction
  // cancels.
  auto fft = RealFft::create(length);
  if (!fft) return std::unexpected(fft.error());
  std::vector<float> window(length);
  for (std::size_t k = 0; k < length; ++k) {
    window[k] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) /
                                                         static_cast<double>(length)));
  }

  const std::size_t count = mono.size() / step + 1;
  onsets.complex_difference.reserve(count);
  onsets.low_flux.reserve(count);
  const std::size_t bins = length / 2 + 1;
  std::vector<double> reals(bins), imags(bins);
  std::vector<double> previous(kLowLastBin + 1, 0.0);
  const std::span<float> input = fft->input();
  for (std::size_t i = 0; i < count; ++i) {
    // Centred on sample i x step; zeros before the start and past the end.
    const std::ptrdiff_t first = static_cast<std::ptrdiff_t>(i * step) - static_cast<std::ptrdiff_t>(step);
    for (std::size_t k = 0; k < length; ++k) {
      const std::ptrdiff_t at = first + static_cast<std::ptrdiff_t>(k);
      input[k] = at >= 0 && static_cast<std::size_t>(at) < mono.size() ? mono[static_cast<std::size_t>(at)] * window[k]
                                                                       : 0.0f;
    }
    fft->forward();
    const std::span<const std::complex<float>> spectrum = fft->output();
    for (std::size_t b = 0; b < bins; ++b) {
      reals[b] = spectrum[b].real();
      imags[b] = spectrum[b].imag();
    }
    onsets.complex_difference.push_back(function.processFrequencyDomain(reals.data(), imags.data()));
    double flux = 0.0;
    for (std::size_t bin = kLowFirstBin; bin <= kLowLastBin; ++bin) {
      // Linear, not log-compressed: the accent must tell a kick from a
      // softer bass note, and a log scale all but equalises them.
      const double magnitude = std::abs(spectrum[bin]);
      flux += std::max(0.0, magnitude - previous[bin]);
      previous[bin] = magnitude;
    }
    onsets.low_flux.push_back(flux);
  }
  return onsets;
}

FineOnsets::FineOnsets(std::span<const float> mono, double rate_hz) : mono_(mono), rate_hz_(rate_hz) {
  const std::size_t blocks = (mono.size() + kBlockFrames - 1) / kBlockFrames;
  prefix_.assign(blocks + 1, 0.0);
  double total = 0.0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t end = std::min(mono.size(), (b + 1) * kBlockFrames);
    double sum = 0.0;
    for (std::size_t i = b * kBlockFrames; i < end; ++i) sum += static_cast<double>(mono[i]) * mono[i];
    total += sum;
    prefix_[b + 1] = total;
  }
  // 60 dB under the track's mean level, over one window.
  const double mean = mono.empty() ? 0.0 : total / static_cast<double>(mono.size());
  floor_ = std::max(1e-12, mean * 1e-6 * kFineWindowSeconds * rate_hz);
}

double FineOnsets::cumulative(double position_frames) const {
  const double last = static_cast<double>(mono_.size());
  const double position = std::clamp(position_frames, 0.0, last);
  const auto whole = static_cast<std::size_t>(position);
  const std::size_t block = whole / kBlockFrames;
  double sum = prefix_[block];
  for (std::size_t i = block * kBlockFrames; i < whole; ++i) sum += static_cast<double>(mono_[i]) * mono_[i];
  if (whole < mono_.size()) {
    sum += (position - static_cast<double>(whole)) * static_cast<double>(mono_[whole]) * mono_[whole];
  }
  return sum;
}

double FineOnsets::energy(double start_seconds, double end_seconds) const {
  return cumulative(end_seconds * rate_hz_) - cumulative(start_seconds * rate_hz_);
}

double FineOnsets::strength(double time_seconds) const {
  if (!std::isfinite(time_seconds)) return 0.0;
  const double before = energy(time_seconds - kFineWindowSeconds, time_seconds);
  const double after = energy(time_seconds, time_seconds + kFineWindowSeconds);
  return 10.0 * std::log10((after + floor_) / (before + floor_));
}

}  // namespace segue::detection
