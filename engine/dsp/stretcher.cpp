#include "engine/dsp/stretcher.hpp"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "engine/number_text.hpp"
#include "engine/numeric.hpp"

namespace segue {
namespace {

using RubberBand::RubberBandStretcher;

constexpr RubberBandStretcher::Options kEngineOptions =
    RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionThreadingNever;

// Input goes to the library in blocks of this size, with the output taken
// after each block. Handing it the whole region in one call overflows its
// output ring and silently loses most of the result.
constexpr std::size_t kProcessBlockFrames = 1024;

// The library reports warnings on stderr by default; the engine writes
// nothing but its result, and every condition it would warn about is either
// refused before it reaches the library or harmless.
struct SilentLogger final : RubberBandStretcher::Logger {
  void log(const char*) override {}
  void log(const char*, double) override {}
  void log(const char*, double, double) override {}
};

}  // namespace

struct TimeStretcher::Processor {
  std::unique_ptr<RubberBandStretcher> engine;
  std::size_t latency = 0;
  // Per-channel pointers, sized once: the start of each channel's input and
  // output, and the lists handed to the library at each block.
  std::vector<const float*> sources;
  std::vector<float*> destinations;
  std::vector<const float*> inputs;
  std::vector<float*> outputs;
};

namespace {

// The engine eases from the ratios it last had into new ones even across
// reset(), so the second track would come out differently depending on the
// first. Returning to the construction ratios first makes every use start
// from the same state.
void restart(RubberBandStretcher& engine, double time_ratio, float semitones, std::size_t input_frames) {
  engine.setTimeRatio(1.0);
  engine.setPitchScale(1.0);
  engine.reset();
  engine.setTimeRatio(time_ratio);
  engine.setPitchScale(std::exp2(static_cast<double>(semitones) / 12.0));
  engine.setExpectedInputDuration(input_frames);
  engine.setMaxProcessSize(kProcessBlockFrames);
}

// Studies the whole input, then feeds it block by block and collects up to
// `output_frames` per channel into the output. `sources` and `destinations`
// hold the start of each channel; `inputs` and `outputs` are the pointer
// lists handed to the library, one entry per channel.
void run_engine(RubberBandStretcher& engine, std::vector<const float*>& inputs, std::vector<float*>& outputs,
                std::span<const float* const> sources, std::size_t input_frames,
                std::span<float* const> destinations, std::size_t output_frames) {
  const std::size_t channels = inputs.size();
  for (std::size_t c = 0; c < channels; ++c) inputs[c] = sources[c];
  engine.study(inputs.data(), input_frames, true);

  std::size_t produced = 0;
  auto collect = [&] {
    while (produced < output_frames) {
      const int available = engine.available();
      if (available <= 0) return;
      const std::size_t wanted = std::min(static_cast<std::size_t>(available), output_frames - produced);
      for (std::size_t c = 0; c < channels; ++c) outputs[c] = destinations[c] + produced;
      const std::size_t got = engine.retrieve(outputs.data(), wanted);
      if (got == 0) return;
      produced += got;
    }
  };
  // Once the requested frames are in, the rest of the input can only add
  // output past the end, which would be trimmed anyway.
  for (std::size_t position = 0; position < input_frames && produced < output_frames;) {
    const std::size_t length = std::min(kProcessBlockFrames, input_frames - position);
    for (std::size_t c = 0; c < channels; ++c) inputs[c] = sources[c] + position;
    position += length;
    engine.process(inputs.data(), length, position == input_frames);
    collect();
  }
}

bool all_finite(const AudioBuffer& buffer) {
  for (std::size_t c = 0; c < buffer.channel_count(); ++c) {
    for (const float sample : buffer.channel(c)) {
      if (!std::isfinite(sample)) return false;
    }
  }
  return true;
}

}  // namespace

TimeStretcher::TimeStretcher() = default;
TimeStretcher::~TimeStretcher() = default;
TimeStretcher::TimeStretcher(TimeStretcher&&) noexcept = default;
TimeStretcher& TimeStretcher::operator=(TimeStretcher&&) noexcept = default;

EngineError TimeStretcher::stretch_ratio_refusal() {
  return EngineError::dsp("the time-stretching processor rejected the requested block sizes");
}

bool TimeStretcher::has_processor() const { return processor_ != nullptr; }

bool TimeStretcher::holds(std::size_t channels, std::uint32_t sample_rate) const {
  return processor_ != nullptr && channels_ == channels && sample_rate_ == sample_rate;
}

void TimeStretcher::configure(std::size_t channels, std::uint32_t sample_rate) {
  processor_.reset();
  std::vector<float>().swap(input_scratch_);
  channels_ = 0;
  sample_rate_ = 0;
  if (channels == 0 || channels > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) ||
      sample_rate == 0) {
    return;
  }

  const auto channel_count = static_cast<std::int32_t>(channels);
  const auto rate = static_cast<float>(sample_rate);
  const auto library_rate = saturating_cast<std::size_t>(rate);
  const auto library_channels = static_cast<std::size_t>(channel_count);
  auto logger = std::make_shared<SilentLogger>();

  // Offline mode compensates its delay internally and reports 0, but the
  // minimum output is defined by the delay the same engine has when
  // streaming. A real-time instance costs about a millisecond to build, once
  // per job, and is the only source of that number that follows the library.
  std::size_t latency = 0;
  {
    RubberBandStretcher realtime(library_rate, library_channels, logger,
                                 kEngineOptions | RubberBandStretcher::OptionProcessRealTime);
    latency = realtime.getStartDelay();
  }

  auto processor = std::make_unique<Processor>();
  processor->engine = std::make_unique<RubberBandStretcher>(library_rate, library_channels, logger,
                                                            kEngineOptions | RubberBandStretcher::OptionProcessOffline);
  processor->latency = latency;
  processor->sources.resize(channels);
  processor->destinations.resize(channels);
  processor->inputs.resize(channels);
  processor->outputs.resize(channels);
  processor_ = std::move(processor);
  channels_ = channels;
  sample_rate_ = sample_rate;
}

std::size_t TimeStretcher::output_latency() const { return processor_ ? processor_->latency : 0; }

Result<AudioBuffer> TimeStretcher::stretch(const AudioBuffer& buffer, std::size_t output_frames, float semitones) {
  if (!processor_ || buffer.channel_count() != channels_ || buffer.sample_rate() != sample_rate_) {
    return std::unexpected(EngineError::invalid_audio(
        "stretcher configured for " + std::to_string(channels_) + " channels at " + std::to_string(sample_rate_) +
        " Hz, got " + std::to_string(buffer.channel_count()) + " at " + std::to_string(buffer.sample_rate())));
  }
  const std::size_t channels = channels_;
  const std::size_t input_frames = buffer.frame_count();
  if (output_frames == 0 || input_frames == 0) return AudioBuffer::silent(channels, output_frames, sample_rate_);

  const std::size_t minimum = 2 * processor_->latency;
  if (output_frames < minimum) {
    return std::unexpected(EngineError::dsp("output of " + std::to_string(output_frames) +
                                            " frames is below the stretcher minimum of " + std::to_string(minimum)));
  }
  const double time_ratio = static_cast<double>(output_frames) / static_cast<double>(input_frames);
  if (!(time_ratio <= kMaxStretchFactor && time_ratio >= 1.0 / kMaxStretchFactor) ||
      output_frames > std::numeric_limits<std::size_t>::max() / channels) {
    return std::unexpected(stretch_ratio_refusal());
  }
  if (!(std::fabs(semitones) <= kMaxTransposeSemitones)) {
    return std::unexpected(EngineError::dsp("transpose of " + number_text(semitones) +
                                            " semitones is outside the time-stretching range of -24 to 24"));
  }

  // A single NaN or infinity would turn the output into NaN from its
  // position to the end (the library's spectral smoothing carries it
  // forward), so such samples are read as silence. Conditioning has done so
  // already, so the library reads the buffer's own channels; only a direct
  // caller's non-finite input is copied, with those samples zeroed.
  Processor& processor = *processor_;
  if (all_finite(buffer)) {
    for (std::size_t c = 0; c < channels; ++c) processor.sources[c] = buffer.channel(c).data();
  } else {
    input_scratch_.resize(channels * input_frames);
    for (std::size_t c = 0; c < channels; ++c) {
      std::span<const float> source = buffer.channel(c);
      float* destination = input_scratch_.data() + c * input_frames;
      for (std::size_t f = 0; f < input_frames; ++f) destination[f] = finite_or_silence(source[f]);
      processor.sources[c] = destination;
    }
  }
  // The library writes straight into the result. Whatever it falls short of
  // stays zero: the length is the contract.
  std::vector<Channel> output(channels, Channel(output_frames));
  for (std::size_t c = 0; c < channels; ++c) processor.destinations[c] = output[c].data();

  restart(*processor.engine, time_ratio, semitones, input_frames);
  run_engine(*processor.engine, processor.inputs, processor.outputs, processor.sources, input_frames,
             processor.destinations, output_frames);
  return AudioBuffer::create(std::move(output), sample_rate_);
}

}  // namespace segue
