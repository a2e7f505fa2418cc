// probeAudio(input): what an audio file holds, without decoding its audio,
// off the JavaScript thread. Resolves with { channels, sampleRate, frames,
// framesExact, format: { container, codec } }: `frames` is the count the
// file records (`framesExact` true) or the library's estimate (an MP3
// without a length tag; false), or null when the file records none.
//
// Input as for decodeAudio (a path, or bytes copied before the call
// returns), with the same synchronous InvalidArg throw ("probeAudio: input
// must be ...") and the same rejections for files that cannot be opened,
// including a cut container (engine/codec/open_audio.hpp); a cut inside
// FLAC or MP3 data only shows when the file is decoded.
#pragma once

#include <node_api.h>

namespace segue::probe_audio {

napi_value probe_audio(napi_env env, napi_callback_info info);

}  // namespace segue::probe_audio
