// JavaScript arguments of analyzeTrack -> the owned AnalyzeTrackTask, on the
// JavaScript thread.
//
// source: { channels: Float32Array[], sampleRate: number }, read in the
// order sampleRate, channels; options (optional, undefined or an object):
// { beatsPerBar?: whole number 2 to 12 }. Each channel's samples are copied
// as soon as its array is read, so no JavaScript runs between reading a
// view and copying it, and the caller may reuse its arrays once the call
// returns. NaN and infinite samples are read as silence.
//
// Errors (thrown synchronously by the call, `code` "InvalidArg" unless the
// host's own call failed): "analyzeTrack expects a source object",
// "source.sampleRate must be a number", "source.channels must be an array
// of Float32Array", "source.channels[{i}] is not a Float32Array",
// "source has no channels", "source is empty", "source channels differ in
// length", "source.sampleRate {} is outside 1000 to 384000 Hz",
// "source is {}s long, beyond the 1200s analyzeTrack takes",
// "source has more than 64 channels", "options must be an object",
// "options.beatsPerBar must be a whole number from 2 to 12". The length
// checks run before any copy, so a refused track costs no copy.
#pragma once

#include <node_api.h>

#include "src/analyze_track/job/analysis_task.hpp"
#include "src/host/binding_error.hpp"

namespace segue::analyze_track {

host::BindingResult<AnalyzeTrackTask> read_analyze_task(napi_env env, napi_value source, napi_value options);

}  // namespace segue::analyze_track
