// The addon's `limits` export: the engine's fixed numbers that callers need
// to prepare a call (slice lengths, search windows, the tempo-ratio limit,
// the ceiling), read from the engine's own defaults and the binding's input
// limits, so that tools never keep copies of them.
//
// A frozen plain object with these own properties, in this order:
//   maxTrackSeconds            longest track a call accepts (longer ones throw)
//   minSampleRate              lowest sample rate a call accepts, Hz
//   maxChannels                most channels a render can have
//   minOverlapSeconds          shortest overlap, output seconds
//   maxOverlapSeconds          longest overlap, output seconds
//   outgoingSearchSeconds      how far before the outgoing end a transition may start
//   incomingSearchSeconds      how far into the incoming track it may enter
//   outgoingTailMarginSeconds  outgoing audio always left after the overlap
//   maxTempoRatioDeviation     largest |ratio - 1| the tempo match accepts
//   peakCeilingDb              the rendered overlap's peak ceiling, dBFS
//   defaultBeatLengths         frozen Array of the overlap lengths in beats, in the order tried
// 32-bit engine numbers appear as their shortest decimal (0.12, not
// 0.11999999731779099). JavaScript thread only.
#pragma once

#include <node_api.h>

#include "src/host/binding_error.hpp"

namespace segue::limits {

// Fails with the status of the Node-API call that failed.
host::BindingResult<napi_value> create_limits(napi_env env);

}  // namespace segue::limits
