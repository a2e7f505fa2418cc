/*
 * Reads a codec call's input argument on the JavaScript thread and turns it into a byte source on
 * a worker. A string is kept as a path, and anything bytes_if_any accepts is copied into owned
 * bytes. open_input then either opens the file or wraps the moved bytes.
 */
#include "src/codec_call/audio_input.hpp"

#include <utility>

#include "src/codec_call/js_values.hpp"

namespace segue::codec_call {

host::BindingResult<AudioInput> read_input(napi_env env, napi_value value, std::string_view function) {
  AudioInput input;
  auto path = string_if_any(env, value);
  if (!path) return std::unexpected(std::move(path.error()));
  // Any string counts as a path, even an empty one.
  if (*path) {
    input.path = std::move(**path);
    return input;
  }
  auto bytes = bytes_if_any(env, value);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (!*bytes) {
    return host::fail(std::string(function) + ": input must be a file path (string) or a Buffer/Uint8Array, got " +
                         std::string(type_of(env, value)));
  }
  // Copied because the span points into JavaScript memory that is valid only during this call.
  input.bytes.assign((*bytes)->begin(), (*bytes)->end());
  return input;
}

codec::CodecResult<codec::ByteSource> open_input(AudioInput input) {
  if (input.path) return codec::ByteSource::open_file(*input.path);
  return codec::ByteSource::from_bytes(std::move(input.bytes));
}

}  // namespace segue::codec_call
