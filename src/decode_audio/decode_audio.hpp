// decodeAudio(input): decodes a file path (string) or the bytes of a
// Buffer / Uint8Array / ArrayBuffer off the JavaScript thread and resolves
// with { channels: Float32Array[], sampleRate, frames, format: { container,
// codec } } (engine/codec/decode.hpp says what is read and how).
//
// Bytes are copied before the call returns (src/codec_call/audio_input.hpp);
// a file is read by the worker, in blocks.
//
// Throws synchronously (`code` "InvalidArg") when the input is neither:
// "decodeAudio: input must be a file path (string) or a
// Buffer/Uint8Array, got {type}". Rejects with the decoder's errors, each
// an Error whose `code` is the error kind (NotAudio, Truncated, ...).
#pragma once

#include <node_api.h>

namespace segue::decode_audio {

napi_value decode_audio(napi_env env, napi_callback_info info);

}  // namespace segue::decode_audio
