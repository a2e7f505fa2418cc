/*
 * Builds the frozen limits object from the engine's default planner config and the binding's input
 * limits. It sets twelve numbers in a fixed order, then attaches the beat-length list and the
 * filter-sweep spans, each built and frozen before it is attached, and freezes the outer object
 * last. Float settings pass through as_written, so JavaScript sees the float's shortest decimal
 * instead of its widened double. Any Node-API failure returns at once with that call's status, and
 * the partly filled object is abandoned.
 */
#include "src/limits/limits.hpp"

#include <charconv>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "engine/analysis/loudness.hpp"
#include "engine/planner/config.hpp"
#include "src/host/napi_table.hpp"
#include "src/render_transition/input_limits.hpp"

namespace segue::limits {
namespace {

using host::BindingResult;
using host::fail;
using host::napi;

// The double a reader expects from a 32-bit setting: the float's shortest
// decimal text read back as a double.
double as_written(float value) {
  // A float's shortest round-trip text fits well within 32 characters, so to_chars has room here.
  char text[32];
  const auto written = std::to_chars(text, text + sizeof text, value);
  // Seeded with the plain widening, which stays if from_chars parses nothing. Example: 0.12f
  // widens to 0.11999999731779099, but its shortest text is "0.12", which from_chars reads back as
  // the double 0.12.
  double parsed = static_cast<double>(value);
  std::from_chars(text, written.ptr, parsed);
  return parsed;
}

BindingResult<napi_value> frozen_list(napi_env env, std::span<const std::uint32_t> values) {
  napi_value list = nullptr;
  // The array is sized up front to the value count, and elements are then set by index.
  if (napi_status s = napi().napi_create_array_with_length(env, values.size(), &list); s != napi_ok) {
    return fail("Failed to create napi Array", s);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    napi_value element = nullptr;
    if (napi_status s = napi().napi_create_uint32(env, values[i], &element); s != napi_ok) {
      return fail("Failed to convert u32 into Number", s);
    }
    // Node-API indexes elements by uint32, hence the narrowing of the loop index.
    if (napi_status s = napi().napi_set_element(env, list, static_cast<std::uint32_t>(i), element); s != napi_ok) {
      return fail("Failed to set element with index `" + std::to_string(i) + "`", s);
    }
  }
  // The list is frozen only after every element is set, so callers receive a list they cannot
  // alter.
  if (napi_status s = napi().napi_object_freeze(env, list); s != napi_ok) return fail("Failed to freeze Array", s);
  return list;
}

// A frozen { from, to } span of the overlap (fractions from 0 to 1).
BindingResult<napi_value> frozen_span(napi_env env, float from, float to) {
  napi_value span = nullptr;
  if (napi_status s = napi().napi_create_object(env, &span); s != napi_ok) return fail("Failed to create object", s);
  // "from" is always set before "to", which fixes the key order callers see.
  for (const auto& [name, value] : {std::pair{"from", from}, std::pair{"to", to}}) {
    napi_value number = nullptr;
    // Sweep positions are floats, so they get the same shortest-decimal treatment as the other
    // 32-bit settings.
    if (napi_status s = napi().napi_create_double(env, as_written(value), &number); s != napi_ok) {
      return fail("Failed to convert f64 into Number", s);
    }
    if (napi_status s = napi().napi_set_named_property(env, span, name, number); s != napi_ok) {
      return fail(std::string("Failed to set property `") + name + "`", s);
    }
  }
  if (napi_status s = napi().napi_object_freeze(env, span); s != napi_ok) return fail("Failed to freeze object", s);
  return span;
}

// Where the strategies move their filters, so that the tools show the
// sweeps where the render puts them.
BindingResult<napi_value> frozen_sweeps(napi_env env, const SweepPositions& sweeps) {
  napi_value spans = nullptr;
  if (napi_status s = napi().napi_create_object(env, &spans); s != napi_ok) return fail("Failed to create object", s);
  // Rows are listed in the key order of the resulting object, and each pairs a name with its
  // matching from/to config fields.
  const std::tuple<const char*, float, float> rows[] = {
      {"bassSwap", sweeps.bass_swap_from, sweeps.bass_swap_to},
      {"blendHighpass", sweeps.blend_highpass_from, sweeps.blend_highpass_to},
      {"blendLowpass", sweeps.blend_lowpass_from, sweeps.blend_lowpass_to},
  };
  for (const auto& [name, from, to] : rows) {
    auto span = frozen_span(env, from, to);
    // A failed span's error passes through unchanged, so the caller sees the inner message and
    // status, e.g. "Failed to freeze object".
    if (!span) return span;
    if (napi_status s = napi().napi_set_named_property(env, spans, name, *span); s != napi_ok) {
      return fail(std::string("Failed to set property `") + name + "`", s);
    }
  }
  if (napi_status s = napi().napi_object_freeze(env, spans); s != napi_ok) return fail("Failed to freeze object", s);
  return spans;
}

}  // namespace

BindingResult<napi_value> create_limits(napi_env env) {
  const PlannerConfig config = PlannerConfig::defaults(false);
  // The four entries wrapped in as_written are 32-bit settings shown by their shortest decimal.
  // The rest convert to double as they are.
  const std::pair<const char*, double> numbers[] = {
      {"maxTrackSeconds", render_transition::kMaxTrackSeconds},
      {"minSampleRate", render_transition::kMinSampleRate},
      {"maxChannels", static_cast<double>(kMaxMeterChannels)},
      {"minOverlapSeconds", config.min_duration},
      {"maxOverlapSeconds", config.max_duration},
      {"outgoingSearchSeconds", config.outgoing_search_window},
      {"incomingSearchSeconds", config.incoming_search_window},
      {"outgoingTailMarginSeconds", config.outgoing_tail_margin},
      {"maxTempoRatioDeviation", as_written(config.max_ratio_deviation)},
      {"peakCeilingDb", as_written(config.peak_ceiling_db)},
      {"lowSplitHz", as_written(config.analysis.low_split_hz)},
      {"highSplitHz", as_written(config.analysis.high_split_hz)},
  };

  napi_value limits = nullptr;
  if (napi_status s = napi().napi_create_object(env, &limits); s != napi_ok) {
    return fail("Failed to create object", s);
  }
  // Properties are set in array order, which is the key order JavaScript sees.
  for (const auto& [name, value] : numbers) {
    napi_value number = nullptr;
    if (napi_status s = napi().napi_create_double(env, value, &number); s != napi_ok) {
      return fail("Failed to convert f64 into Number", s);
    }
    if (napi_status s = napi().napi_set_named_property(env, limits, name, number); s != napi_ok) {
      return fail(std::string("Failed to set property `") + name + "`", s);
    }
  }
  // Attached after the twelve numbers, so defaultBeatLengths and filterSweeps come last in key
  // order.
  auto beat_lengths = frozen_list(env, config.allowed_beat_lengths);
  if (!beat_lengths) return beat_lengths;
  if (napi_status s = napi().napi_set_named_property(env, limits, "defaultBeatLengths", *beat_lengths); s != napi_ok) {
    return fail("Failed to set property `defaultBeatLengths`", s);
  }
  auto sweeps = frozen_sweeps(env, config.sweeps);
  if (!sweeps) return sweeps;
  if (napi_status s = napi().napi_set_named_property(env, limits, "filterSweeps", *sweeps); s != napi_ok) {
    return fail("Failed to set property `filterSweeps`", s);
  }
  // Freezing is shallow, which is why the nested list and spans were frozen on their own before
  // this point.
  if (napi_status s = napi().napi_object_freeze(env, limits); s != napi_ok) return fail("Failed to freeze object", s);
  return limits;
}

}  // namespace segue::limits
