/*
 * Implements the decodeAudio export on top of PromiseJob. The argument reader turns the input into
 * a DecodeJob on the JavaScript thread, run opens and decodes it on a worker, and resolve_value
 * turns the decoded audio into a plain object.
 */
#include "src/decode_audio/decode_audio.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "engine/codec/decode.hpp"
#include "src/codec_call/audio_input.hpp"
#include "src/codec_call/codec_job.hpp"
#include "src/codec_call/js_values.hpp"
#include "src/host/channels.hpp"
#include "src/host/values.hpp"
#include "src/host/napi_table.hpp"

namespace segue::decode_audio {
namespace {

using codec_call::BindingResult;

class DecodeJob final : public codec_call::CodecJob {
 public:
  explicit DecodeJob(codec_call::AudioInput input) : CodecJob("decodeAudio"), input_(std::move(input)) {}

  void run() override {
    // input_ is moved out, so the input is consumed once; an open or decode failure goes into
    // error, which rejects the promise and skips resolve_value.
    auto source = codec_call::open_input(std::move(input_));
    if (!source) {
      error = std::move(source.error());
      return;
    }
    auto decoded = codec::decode_audio(std::move(*source));
    if (!decoded) {
      error = std::move(decoded.error());
      return;
    }
    result_ = std::move(*decoded);
  }

  BindingResult<napi_value> resolve_value(napi_env env) override {
    // channels_value moves each channel's samples out of result_, leaving result_.channels holding
    // empty channels.
    auto channels = host::channels_value(env, result_.channels);
    if (!channels) return channels;
    auto rate = host::number_value(env, result_.sample_rate_hz);
    if (!rate) return rate;
    // JavaScript numbers are doubles, so frame counts stay exact up to 2^53.
    auto frames = host::number_value(env, static_cast<double>(result_.frames));
    if (!frames) return frames;
    auto format = codec_call::format_value(env, result_.format);
    if (!format) return format;
    const std::pair<const char*, napi_value> fields[] = {
        {"channels", *channels}, {"sampleRate", *rate}, {"frames", *frames}, {"format", *format}};
    return codec_call::object_value(env, fields);
  }

 private:
  codec_call::AudioInput input_;
  codec::DecodedAudio result_;
};

}  // namespace

napi_value decode_audio(napi_env env, napi_callback_info info) {
  return codec_call::promise_call<1>(
      env, info, "decodeAudio", [](napi_env e, napi_value (&args)[1]) -> BindingResult<std::unique_ptr<DecodeJob>> {
        // Any error from read_input is thrown synchronously by promise_call, before a promise is
        // created.
        auto input = codec_call::read_input(e, args[0], "decodeAudio");
        if (!input) return std::unexpected(std::move(input.error()));
        return std::make_unique<DecodeJob>(std::move(*input));
      });
}

}  // namespace segue::decode_audio
