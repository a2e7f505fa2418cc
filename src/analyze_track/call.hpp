// One call of analyzeTrack(source, options?): convert, queue, compute,
// settle, on the background work every promise-returning export shares
// (src/host/async_work.hpp).
//
// On the JavaScript thread the arguments become an owned AnalyzeTrackTask
// (input.hpp); a conversion failure is thrown synchronously. The analysis
// runs on a worker of the host's pool. The promise resolves with the
// analysis object (result.hpp), or rejects with the engine's error text
// when the analysis fails: `code` "InvalidArg" for input the engine refuses,
// "GenericFailure" for a DSP failure. Faults, cancellation and host
// failures settle as async_work.hpp says ("Track analysis job failed: ...").
// Each call owns its work item; calls overlap freely (key detection alone
// is serialised, inside the engine).
#pragma once

#include <node_api.h>

namespace segue::analyze_track {

napi_value analyze_track(napi_env env, napi_callback_info info);

}  // namespace segue::analyze_track
