// The encoded input of decodeAudio and probeAudio: a file path, or bytes
// copied out of a Buffer / Uint8Array / ArrayBuffer on the JavaScript
// thread (the caller may reuse or detach its buffer at once, and the worker
// never reads JavaScript memory).
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec/byte_source.hpp"
#include "src/host/binding_error.hpp"

namespace segue::codec_call {

struct AudioInput {
  std::optional<std::string> path;  // a file; otherwise `bytes`
  std::vector<std::uint8_t> bytes;
};

// JavaScript thread. Fails (`code` "InvalidArg") with "{function}: input
// must be a file path (string) or a Buffer/Uint8Array, got {type}".
host::BindingResult<AudioInput> read_input(napi_env env, napi_value value, std::string_view function);

// Worker thread: the source to decode (opening the file, if it is one).
codec::CodecResult<codec::ByteSource> open_input(AudioInput input);

}  // namespace segue::codec_call
