/*
 * Implements probeAudio as a codec job. The call reads its one argument into an AudioInput on the
 * JavaScript thread and moves it into a ProbeJob. run() moves it on into open_input and probes the
 * opened source, storing either the AudioInfo or the error. resolve_value then turns the info into
 * a plain result object on the JavaScript thread.
 */
#include "src/probe_audio/probe_audio.hpp"

#include <memory>
#include <utility>

#include "engine/codec/open_audio.hpp"
#include "src/codec_call/audio_input.hpp"
#include "src/codec_call/codec_job.hpp"
#include "src/codec_call/js_values.hpp"
#include "src/host/values.hpp"

namespace segue::probe_audio {
namespace {

using codec_call::BindingResult;
using host::napi;

class ProbeJob final : public codec_call::CodecJob {
 public:
  explicit ProbeJob(codec_call::AudioInput input) : CodecJob("probeAudio"), input_(std::move(input)) {}

  void run() override {
    auto source = codec_call::open_input(std::move(input_));
    // Failures are stored in the inherited error field instead of thrown, and info_ then stays
    // default-constructed.
    if (!source) {
      error = std::move(source.error());
      return;
    }
    auto info = codec::probe_audio(std::move(*source));
    if (!info) {
      error = std::move(info.error());
      return;
    }
    info_ = std::move(*info);
  }

 private:
  BindingResult<napi_value> resolve_value(napi_env env) override {
    // The channel count is widened to double so that it becomes a JavaScript Number like the other
    // numeric fields.
    auto channels = host::number_value(env, static_cast<double>(info_.channels));
    if (!channels) return channels;
    auto rate = host::number_value(env, info_.sample_rate_hz);
    if (!rate) return rate;
    napi_value frames = nullptr;
    // frames is taken from frames_estimated, while framesExact only asks whether frames_declared
    // holds a value. When frames_estimated is empty, frames is JavaScript null.
    if (info_.frames_estimated) {
      auto count = host::number_value(env, static_cast<double>(*info_.frames_estimated));
      if (!count) return count;
      frames = *count;
    } else if (napi_status s = napi().napi_get_null(env, &frames); s != napi_ok) {
      return host::fail("Failed to create null", s);
    }
    auto exact = host::boolean_value(env, info_.frames_declared.has_value());
    if (!exact) return exact;
    auto format = codec_call::format_value(env, info_.format);
    if (!format) return format;
    // The order of this array is the key order of the resolved object.
    const std::pair<const char*, napi_value> fields[] = {{"channels", *channels}, {"sampleRate", *rate},
                                                         {"frames", frames},      {"framesExact", *exact},
                                                         {"format", *format}};
    return codec_call::object_value(env, fields);
  }

  codec_call::AudioInput input_;
  codec::AudioInfo info_;
};

}  // namespace

napi_value probe_audio(napi_env env, napi_callback_info info) {
  return codec_call::promise_call<1>(
      env, info, "probeAudio", [](napi_env e, napi_value (&args)[1]) -> BindingResult<std::unique_ptr<ProbeJob>> {
        // An unreadable argument is returned as an error before any job exists, so nothing is
        // queued for it.
        auto input = codec_call::read_input(e, args[0], "probeAudio");
        if (!input) return std::unexpected(std::move(input.error()));
        return std::make_unique<ProbeJob>(std::move(*input));
      });
}

}  // namespace segue::probe_audio
