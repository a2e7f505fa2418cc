/*
 * Mixes a track to one channel by averaging its channels, each weighted by 1/channels, and
 * resamples that channel to kAnalysisRate only when the source rate differs; either way the signal
 * keeps the source's duration.
 */
#include "engine/detection/analysis_signal.hpp"

#include <utility>

#include "engine/dsp/resampler.hpp"

namespace segue::detection {

Result<AnalysisSignal> make_analysis_signal(const AudioBuffer& audio) {
  const std::size_t frames = audio.frame_count();
  const std::size_t channels = audio.channel_count();
  Channel mono(frames, 0.0f);
  const float scale = 1.0f / static_cast<float>(channels);
  for (std::size_t c = 0; c < channels; ++c) {
    const std::span<const float> source = audio.channel(c);
    for (std::size_t i = 0; i < frames; ++i) mono[i] += source[i] * scale;
  }
  AnalysisSignal signal;
  signal.source_duration_seconds = audio.duration_seconds();
  if (audio.sample_rate() == kAnalysisRate) {
    signal.mono = std::move(mono);
    return signal;
  }
  // The resampler takes a whole AudioBuffer, so the mono channel is wrapped as a one-channel
  // buffer at the source rate and its single output channel is taken back out.
  std::vector<Channel> one;
  one.push_back(std::move(mono));
  auto buffer = AudioBuffer::create(std::move(one), audio.sample_rate());
  if (!buffer) return std::unexpected(buffer.error());
  auto converted = resample(std::move(*buffer), kAnalysisRate);
  if (!converted) return std::unexpected(converted.error());
  signal.mono = std::move(std::move(*converted).release_channels().front());
  return signal;
}

}  // namespace segue::detection
