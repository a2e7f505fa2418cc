#include "src/decode_audio/decode_audio.hpp"

#include <memory>
#include <optional>
#include <utility>

#include "engine/codec/decode.hpp"
#include "src/codec_call/js_values.hpp"
#include "src/codec_call/codec_job.hpp"
#include "src/host/channels.hpp"
#include "src/host/napi_table.hpp"

namespace segue::decode_audio {
namespace {

using codec_call::BindingResult;
using convert::fail;

class DecodeJob final : public codec_call::CodecJob {
 public:
  DecodeJob() : CodecJob("decodeAudio") {}

  std::optional<std::string> path;
  std::vector<std::uint8_t> bytes;

  void run() override {
    auto source = path ? codec::ByteSource::open_file(*path) : codec::ByteSource::from_bytes(std::move(bytes));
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
    auto channels = host::channels_value(env, result_.channels);
    if (!channels) return channels;
    auto rate = codec_call::number_value(env, result_.sample_rate_hz);
    if (!rate) return rate;
    auto frames = codec_call::number_value(env, static_cast<double>(result_.frames));
    if (!frames) return frames;
    auto format = codec_call::format_value(env, result_.format);
    if (!format) return format;
    const std::pair<const char*, napi_value> fields[] = {
        {"channels", *channels}, {"sampleRate", *rate}, {"frames", *frames}, {"format", *format}};
    return codec_call::object_value(env, fields);
  }

 private:
  codec::DecodedAudio result_;
};

BindingResult<std::unique_ptr<DecodeJob>> read_input(napi_env env, napi_value input) {
  auto job = std::make_unique<DecodeJob>();
  auto path = codec_call::string_if_any(env, input);
  if (!path) return std::unexpected(std::move(path.error()));
  if (*path) {
    job->path = std::move(**path);
    return job;
  }
  auto bytes = codec_call::bytes_if_any(env, input);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) {
    return fail("decodeAudio: input must be a file path (string) or a Buffer/Uint8Array, got " +
                std::string(codec_call::type_of(env, input)));
  }
  job->bytes.assign((*bytes)->begin(), (*bytes)->end());
  return job;
}

}  // namespace

napi_value decode_audio(napi_env env, napi_callback_info info) {
  return codec_call::promise_call<1>(env, info, "decodeAudio", [](napi_env e, napi_value (&args)[1]) { return read_input(e, args[0]); });
}

}  // namespace segue::decode_audio
