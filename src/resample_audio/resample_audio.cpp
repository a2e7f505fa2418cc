/*
 * Implements resampleAudio. read_arguments checks the three JavaScript arguments and copies the
 * samples into a ResampleJob, which codec_call::promise_call takes over. The job's run converts
 * the samples through the engine's AudioBuffer and resample and keeps either the new channels or a
 * CodecError. resolve_value then turns the kept channels into the value the promise resolves with.
 */
#include "src/resample_audio/resample_audio.hpp"

#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

#include "engine/dsp/resampler.hpp"
#include "src/codec_call/js_values.hpp"
#include "src/codec_call/codec_job.hpp"
#include "src/host/channels.hpp"
#include "src/host/napi_table.hpp"

namespace segue::resample_audio {
namespace {

using codec_call::BindingResult;
using host::fail;

class ResampleJob final : public codec_call::CodecJob {
 public:
  ResampleJob() : CodecJob("resampleAudio") {}

  // Filled by read_arguments with copies of the input samples. run moves them into the engine
  // buffer, so they are not used again after that.
  std::vector<Channel> channels;
  std::uint32_t from_hz = 0;
  std::uint32_t to_hz = 0;

  void run() override {
    auto buffer = AudioBuffer::create(std::move(channels), from_hz);
    // If AudioBuffer::create fails, the resample is skipped and its error flows on as `converted`,
    // so both failures take the one error path below.
    auto converted = buffer ? resample(std::move(*buffer), to_hz) : std::move(buffer);
    if (!converted) {
      // Every engine refusal becomes InvalidArgument, with the engine's own text after a
      // "resampleAudio: " prefix.
      error = codec::CodecError{codec::CodecErrorKind::InvalidArgument, "resampleAudio: " + converted.error().to_text()};
      return;
    }
    // Only success fills result_. On failure it stays empty and `error` is set instead.
    result_ = std::move(*converted).release_channels();
  }

  BindingResult<napi_value> resolve_value(napi_env env) override { return host::channels_value(env, result_); }

 private:
  std::vector<Channel> result_;
};

std::string number_text(double value) {
  char text[32];
  // %.17g prints enough significant digits to tell any two doubles apart, so 44100.5 is shown as
  // 44100.5 and is not rounded to a whole number.
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

BindingResult<std::uint32_t> rate(napi_env env, napi_value value, const char* name) {
  auto number = codec_call::optional_number(env, value, std::string("resampleAudio: ") + name);
  if (!number) return std::unexpected(std::move(number.error()));
  // A missing argument reads as 0, which the range check below rejects; the message then says
  // "undefined" rather than 0.
  const double hz = number->value_or(0.0);
  // The range test is negated so that NaN, for which every comparison is false, is rejected too.
  // For example, 0.5 and 2147483648 fail and 48000 passes.
  if (!(hz >= 1.0 && hz <= 2147483647.0) || std::floor(hz) != hz) {
    return fail(std::string("resampleAudio: ") + name + " must be a whole number of Hz from 1 to 2147483647, got " +
                (*number ? number_text(hz) : std::string("undefined")));
  }
  return static_cast<std::uint32_t>(hz);
}

BindingResult<std::unique_ptr<ResampleJob>> read_arguments(napi_env env, napi_value (&args)[3]) {
  // Arguments are checked in the order channels, fromRate, toRate, and only the first failure is
  // reported.
  auto channels = codec_call::float32_channels(env, args[0], "resampleAudio");
  if (!channels) return std::unexpected(std::move(channels.error()));
  auto from = rate(env, args[1], "fromRate");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = rate(env, args[2], "toRate");
  if (!to) return std::unexpected(std::move(to.error()));
  auto job = std::make_unique<ResampleJob>();
  job->from_hz = *from;
  job->to_hz = *to;
  // Copies each channel's samples into a vector the job owns, so the job keeps no reference into
  // the JavaScript arrays.
  for (auto samples : *channels) job->channels.emplace_back(samples.begin(), samples.end());
  return job;
}

}  // namespace

napi_value resample_audio(napi_env env, napi_callback_info info) {
  return codec_call::promise_call<3>(env, info, "resampleAudio", read_arguments);
}

}  // namespace segue::resample_audio
