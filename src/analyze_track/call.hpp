// One call of analyzeTrack(source, options?): convert, queue, compute,
// settle, as renderTransition does (src/host/render_call.hpp).
//
// On the JavaScript thread the arguments become an owned AnalyzeTrackTask
// (input.hpp); a conversion failure is thrown synchronously. The analysis
// runs on a worker of the host's pool, calling no Node-API and letting no
// exception escape. The complete step settles the promise:
//   - resolved with the analysis object (result.hpp);
//   - rejected with the engine's error text when the analysis fails, `code`
//     "InvalidArg" for input the engine refuses and "GenericFailure" for a
//     DSP failure;
//   - rejected with "Track analysis failed: out of memory" (or the
//     exception's text), `code` "GenericFailure", when the job threw;
//   - rejected as an AbortError (`code` "Cancelled") when the host cancelled
//     the work, or with the host's status otherwise.
// Each call owns its work item; calls overlap freely (key detection alone
// is serialised, inside the engine).
#pragma once

#include <node_api.h>

namespace segue::analyze_track {

napi_value analyze_track(napi_env env, napi_callback_info info);

}  // namespace segue::analyze_track
