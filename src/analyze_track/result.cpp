/*
 * Turns a detection::TrackAnalysis into the plain JavaScript object that analyzeTrack resolves
 * with. A Builder wraps each Node-API call and records the first non-ok status; set, element and
 * the numbers loop stop writing once a call has failed, so a value left null by a failed call is
 * never stored. convert_analysis builds the whole tree through one Builder and checks its status
 * once at the end, turning any failure into a single error that carries that first status.
 */
#include "src/analyze_track/result.hpp"

#include <span>
#include <string>

#include "src/host/napi_table.hpp"

namespace segue::analyze_track {
namespace {

using host::BindingResult;
using host::napi;

// Builds the object tree; the first failing call's status is kept and every
// later step is skipped.
class Builder {
 public:
  explicit Builder(napi_env env) : env_(env) {}

  napi_value object() {
    napi_value value = nullptr;
    check(napi().napi_create_object(env_, &value));
    return value;
  }
  napi_value number(double x) {
    napi_value value = nullptr;
    check(napi().napi_create_double(env_, x, &value));
    return value;
  }
  napi_value text(const std::string& s) {
    napi_value value = nullptr;
    check(napi().napi_create_string_utf8(env_, s.data(), s.size(), &value));
    return value;
  }
  napi_value null() {
    napi_value value = nullptr;
    check(napi().napi_get_null(env_, &value));
    return value;
  }
  napi_value numbers(std::span<const double> values) {
    napi_value array = nullptr;
    // When the array cannot be created, no elements are attempted and nullptr is returned; the
    // recorded status makes the caller's set skip it.
    if (!check(napi().napi_create_array_with_length(env_, values.size(), &array))) return nullptr;
    for (std::size_t i = 0; i < values.size() && ok(); ++i) {
      // The index is narrowed to 32 bits because napi_set_element takes a uint32_t index.
      check(napi().napi_set_element(env_, array, static_cast<std::uint32_t>(i), number(values[i])));
    }
    return array;
  }
  void set(napi_value object, const char* name, napi_value value) {
    if (ok()) check(napi().napi_set_named_property(env_, object, name, value));
  }
  napi_value array(std::size_t length) {
    napi_value value = nullptr;
    check(napi().napi_create_array_with_length(env_, length, &value));
    return value;
  }
  void element(napi_value array, std::size_t index, napi_value value) {
    if (ok()) check(napi().napi_set_element(env_, array, static_cast<std::uint32_t>(index), value));
  }

  bool ok() const { return status_ == napi_ok; }
  napi_status status() const { return status_; }

 private:
  // Only the first failure is stored and later statuses are ignored; the return value reports
  // whether every call so far succeeded.
  bool check(napi_status status) {
    if (status_ == napi_ok) status_ = status;
    return status_ == napi_ok;
  }
  napi_env env_;
  napi_status status_ = napi_ok;
};

}  // namespace

BindingResult<napi_value> convert_analysis(napi_env env, const detection::TrackAnalysis& analysis) {
  Builder b(env);
  napi_value result = b.object();
  b.set(result, "bpm", b.number(analysis.bpm));
  b.set(result, "beats", b.numbers(analysis.beats));
  b.set(result, "downbeats", b.numbers(analysis.downbeats));
  b.set(result, "beatsPerBar", b.number(analysis.beats_per_bar));
  // A missing key is written as null rather than left out, so the property exists on every result.
  if (analysis.key) {
    napi_value key = b.object();
    b.set(key, "name", b.text(analysis.key->name));
    b.set(key, "camelot", b.text(analysis.key->camelot));
    b.set(result, "key", key);
  } else {
    b.set(result, "key", b.null());
  }
  b.set(result, "loudnessLufs", b.number(analysis.loudness_lufs));
  b.set(result, "barEnergy", b.numbers(analysis.bar_energy_db));
  napi_value cues = b.object();
  b.set(cues, "mixIn", b.number(analysis.cues.mix_in_seconds));
  b.set(cues, "mixOut", b.number(analysis.cues.mix_out_seconds));
  b.set(result, "cues", cues);
  napi_value confidence = b.object();
  b.set(confidence, "tempo", b.number(analysis.confidence.tempo));
  b.set(confidence, "beats", b.number(analysis.confidence.beats));
  b.set(confidence, "downbeats", b.number(analysis.confidence.downbeats));
  b.set(confidence, "key", b.number(analysis.confidence.key));
  b.set(result, "confidence", confidence);
  // The array is created with its final length, and each entry gets an object with time and bpm;
  // the loop stops at the first failed call.
  napi_value changes = b.array(analysis.tempo_changes.size());
  for (std::size_t i = 0; i < analysis.tempo_changes.size() && b.ok(); ++i) {
    napi_value change = b.object();
    b.set(change, "time", b.number(analysis.tempo_changes[i].time_seconds));
    b.set(change, "bpm", b.number(analysis.tempo_changes[i].bpm));
    b.element(changes, i, change);
  }
  b.set(result, "tempoChanges", changes);
  // One check covers the whole tree: the error names the build and carries the status of the first
  // failed call.
  if (!b.ok()) return host::fail("Failed to build the analysis result", b.status());
  return result;
}

}  // namespace segue::analyze_track
