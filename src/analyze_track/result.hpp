// TrackAnalysis -> the JavaScript object analyzeTrack resolves with:
// { bpm, beats, downbeats, beatsPerBar, key: { name, camelot } | null,
//   loudnessLufs, barEnergy, cues: { mixIn, mixOut },
//   confidence: { tempo, beats, downbeats, key },
//   tempoChanges: [{ time, bpm }] }
// Times in seconds, levels in dB; every list a plain Array of numbers or
// objects. JavaScript thread only; fails with the status of the Node-API
// call that failed and "Failed to build the analysis result".
#pragma once

#include <node_api.h>

#include "engine/detection/track_analysis.hpp"
#include "src/host/binding_error.hpp"

namespace segue::analyze_track {

host::BindingResult<napi_value> convert_analysis(napi_env env, const detection::TrackAnalysis& analysis);

}  // namespace segue::analyze_track
