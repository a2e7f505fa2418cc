// resampleAudio(channels, fromRate, toRate): converts planar Float32Array
// channels between sample rates off the JavaScript thread, through the
// engine's libsoxr converter (very high quality, linear phase, its delay
// removed), and resolves with the new channels: exactly
// ceil(length x toRate / fromRate) frames each (engine/dsp/resampler.hpp).
// Equal rates resolve with copies.
//
// The input is copied before the call returns. Throws synchronously
// (`code` "InvalidArg") for channels that are not an array of Float32Arrays
// of one length ("resampleAudio: channels ..."), and for rates that are
// not whole numbers from 1 to 2^31 - 1 Hz ("resampleAudio: fromRate must be
// a whole number of Hz from 1 to 2147483647, got {}"). Rejects with `code`
// "InvalidArgument" for what the converter itself refuses.
#pragma once

#include <node_api.h>

namespace segue::resample_audio {

napi_value resample_audio(napi_env env, napi_callback_info info);

}  // namespace segue::resample_audio
