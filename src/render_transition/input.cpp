/*
 * Turns the three JavaScript arguments of renderTransition into an owned RenderTransitionTask.
 * Small converters for numbers, unsigned values, booleans, lists, Float32Array channels and region
 * objects are combined through optional_field and required_field. Those two read one named
 * property, treat undefined as absent and tag converter errors with the object and field names.
 * read_source and read_options walk their objects field by field and hold channel arrays only by
 * reference. take_track then re-reads each array's memory, validates it and copies it, and
 * derive_constraints folds the options into the task; read_task runs these in sequence, and any
 * error returns at once while destructors release whatever was held.
 */
#include "src/render_transition/input.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "engine/analysis/loudness.hpp"
#include "engine/number_text.hpp"
#include "engine/numeric.hpp"
#include "src/host/napi_table.hpp"

namespace segue::render_transition {
namespace {

using host::napi;

// Object names that appear in error text, e.g. "on JsTransitionSource.sampleRate".
constexpr std::string_view kSource = "JsTransitionSource";
constexpr std::string_view kOptions = "JsTransitionOptions";
constexpr std::string_view kRegion = "JsRegionConstraint";

// Supplies the word shown after "got"; a type outside the listed cases, such as a bigint, shows as
// "Unknown".
std::string_view type_name(napi_valuetype type) {
  switch (type) {
    case napi_undefined: return "Undefined";
    case napi_null: return "Null";
    case napi_boolean: return "Boolean";
    case napi_number: return "Number";
    case napi_string: return "String";
    case napi_symbol: return "Symbol";
    case napi_object: return "Object";
    case napi_function: return "Function";
    case napi_external: return "External";
    default: return "Unknown";
  }
}

// Names a typed array's element type only for the Float32Array mismatch message, e.g. an
// Int16Array yields "Int16" followed by "Array"; bigint arrays show as "Unknown".
std::string_view element_type_name(napi_typedarray_type type) {
  switch (type) {
    case napi_int8_array: return "Int8";
    case napi_uint8_array: return "Uint8";
    case napi_uint8_clamped_array: return "Uint8Clamped";
    case napi_int16_array: return "Int16";
    case napi_uint16_array: return "Uint16";
    case napi_int32_array: return "Int32";
    case napi_uint32_array: return "Uint32";
    case napi_float32_array: return "Float32";
    case napi_float64_array: return "Float64";
    default: return "Unknown";
  }
}

// "Expected f64, got String": names the type found, so a caller sees what
// it passed without guessing.
BindingError type_mismatch(napi_env env, napi_value value, std::string_view expected, napi_status status) {
  napi_valuetype type = napi_undefined;
  // If typeof itself fails, the message falls back to "Unknown"; the status carried is still the
  // conversion's, not typeof's.
  const std::string_view found = napi().napi_typeof(env, value, &type) == napi_ok ? type_name(type) : "Unknown";
  std::string message = "Expected ";
  message.append(expected).append(", got ").append(found);
  return BindingError{std::move(message), status};
}

BindingResult<double> to_f64(napi_env env, napi_value value) {
  double result = 0.0;
  // A string such as "44100" fails here rather than being parsed, giving "Expected f64, got
  // String".
  if (napi_status s = napi().napi_get_value_double(env, value, &result); s != napi_ok) {
    return std::unexpected(type_mismatch(env, value, "f64", s));
  }
  return result;
}

BindingResult<std::uint32_t> to_u32(napi_env env, napi_value value) {
  std::uint32_t result = 0;
  if (napi_status s = napi().napi_get_value_uint32(env, value, &result); s != napi_ok) {
    return std::unexpected(type_mismatch(env, value, "u32", s));
  }
  return result;
}

BindingResult<bool> to_bool(napi_env env, napi_value value) {
  bool result = false;
  if (napi_status s = napi().napi_get_value_bool(env, value, &result); s != napi_ok) {
    // The message does not name the type found, e.g. passing 1 for diagnostics fails with plain
    // "Expected bool" before the field tag is added.
    return fail("Expected bool", s);
  }
  return result;
}

// Elements are read one at a time from the host, so the list grows as it is
// read rather than trusting the array's length for one allocation: a sparse
// array of length 2^32 - 1 then fails at its first hole instead of
// reserving gigabytes.
// Calls `visit` with each element of the array `value` in index order and
// stops at the first error, its own or the host's.
template <class Visit>
BindingResult<void> for_each_element(napi_env env, napi_value value, Visit visit) {
  // The length is read once up front, and each element is then fetched by index, so a read failure
  // names its index, e.g. "Failed to get element with index `3`".
  std::uint32_t length = 0;
  if (napi_status s = napi().napi_get_array_length(env, value, &length); s != napi_ok) {
    return fail("Failed to get Array length", s);
  }
  for (std::uint32_t index = 0; index < length; ++index) {
    napi_value element = nullptr;
    if (napi_status s = napi().napi_get_element(env, value, index, &element); s != napi_ok) {
      return fail("Failed to get element with index `" + std::to_string(index) + "`", s);
    }
    // A visitor error is returned unchanged, with its own message and status, and no later element
    // is read.
    if (BindingResult<void> visited = visit(element); !visited) return visited;
  }
  return {};
}

// Elements are read one at a time from the host, so the list grows as it is
// read rather than trusting the array's length for one allocation: a sparse
// array of length 2^32 - 1 then fails at its first hole instead of
// reserving gigabytes.
template <class Element>
BindingResult<std::vector<Element>> to_list(napi_env env, napi_value value,
                                            BindingResult<Element> (*convert)(napi_env, napi_value)) {
  // Grows one element at a time; on the first failed element the partly built list is dropped and
  // only the error is returned.
  std::vector<Element> list;
  BindingResult<void> read = for_each_element(env, value, [&](napi_value element) -> BindingResult<void> {
    auto converted = convert(env, element);
    if (!converted) return std::unexpected(std::move(converted.error()));
    list.push_back(std::move(*converted));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return list;
}

BindingResult<ChannelArrays::Entry> reference_channel(napi_env env, napi_value value) {
  // The handle is kept beside the reference because take_track reads the array's info through it
  // later in the same call.
  ChannelArrays::Entry entry{value, nullptr};
  // An initial count of 1 keeps the array alive while later getters run JavaScript, until
  // release() drops it.
  if (napi_status s = napi().napi_create_reference(env, value, 1, &entry.reference); s != napi_ok) {
    return fail("Failed to create reference from TypedArray", s);
  }
  return entry;
}

BindingResult<ChannelArrays> to_channel_arrays(napi_env env, napi_value value) {
  ChannelArrays arrays(env);
  BindingResult<void> read = for_each_element(env, value, [&](napi_value element) -> BindingResult<void> {
    auto entry = reference_channel(env, element);
    if (!entry) return std::unexpected(std::move(entry.error()));
    // Owned by `arrays` from here on, so an error below releases it too.
    arrays.add(*entry);
    // The initial value is only a placeholder; a successful call overwrites it.
    napi_typedarray_type type = napi_int8_array;
    if (napi_status s = napi().napi_get_typedarray_info(env, element, &type, nullptr, nullptr, nullptr, nullptr);
        s != napi_ok) {
      return fail("Get TypedArray info failed", s);
    }
    // Only Float32Array passes, e.g. a Float64Array fails with "Expected Float32Array, got
    // Float64Array", and every reference taken so far, this one included, is released when
    // `arrays` is destroyed.
    if (type != napi_float32_array) {
      return fail("Expected Float32Array, got " + std::string(element_type_name(type)) + "Array");
    }
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return arrays;
}

// The property, or nothing when it reads as `undefined`.
BindingResult<std::optional<napi_value>> read_property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  if (napi_status s = napi().napi_get_named_property(env, object, name, &value); s != napi_ok) {
    return fail("Failed to get property", s);
  }
  napi_valuetype type = napi_undefined;
  if (napi_status s = napi().napi_typeof(env, value, &type); s != napi_ok) return fail("", s);
  // Only undefined counts as absent: null is returned as a value, so the converter sees it and
  // fails with, for example, "Expected f64, got Null".
  if (type == napi_undefined) return std::nullopt;
  return value;
}

// The return type is the converter's value type wrapped in optional, so one template serves
// numbers, lists, booleans and region objects.
template <class Convert>
auto optional_field(napi_env env, napi_value object, std::string_view object_name, const char* field,
                    Convert convert) -> BindingResult<std::optional<typename decltype(convert(env, object))::value_type>> {
  auto property = read_property(env, object, field);
  if (!property) return std::unexpected(std::move(property.error()));
  // When the property is absent, no conversion runs, so converters never receive undefined.
  if (!*property) return std::nullopt;
  auto converted = convert(env, **property);
  // E.g. sampleRate given as "44100" ends as "Expected f64, got String on
  // JsTransitionSource.sampleRate".
  if (!converted) return std::unexpected(std::move(converted.error()).on(object_name, field));
  return std::move(*converted);
}

template <class Convert>
auto required_field(napi_env env, napi_value object, std::string_view object_name, const char* field,
                    Convert convert) -> BindingResult<typename decltype(convert(env, object))::value_type> {
  // Built on optional_field, so a present value is converted and tagged the same way in both; only
  // absence becomes the extra error.
  auto value = optional_field(env, object, object_name, field, convert);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!*value) return fail("Missing field `" + std::string(field) + "`");
  return std::move(**value);
}

BindingResult<std::vector<double>> to_f64_list(napi_env env, napi_value value) { return to_list(env, value, to_f64); }
BindingResult<std::vector<std::uint32_t>> to_u32_list(napi_env env, napi_value value) {
  return to_list(env, value, to_u32);
}

BindingResult<JsRegionConstraint> to_region(napi_env env, napi_value value) {
  JsRegionConstraint region;
  // Each name is paired with the member it fills, so the four bounds are read in this fixed order
  // and the first failing one decides the error; that error is tagged here with JsRegionConstraint
  // and again by the enclosing options field.
  for (auto [field, slot] : {std::pair{"startEarliest", &region.startEarliest},
                             std::pair{"startLatest", &region.startLatest},
                             std::pair{"endEarliest", &region.endEarliest},
                             std::pair{"endLatest", &region.endLatest}}) {
    auto bound = optional_field(env, value, kRegion, field, to_f64);
    if (!bound) return std::unexpected(std::move(bound.error()));
    *slot = *bound;
  }
  return region;
}

// Nearest 32-bit float. A plain conversion of a double outside the float
// range is undefined behaviour in C++; IEEE rounding sends those values to
// the largest float or to infinity, and so does this.
float nearest_float(double value) {
  // E.g. 1e39 is at least `overflow` and becomes +infinity, while max + 2^102 lies below the
  // halfway point and becomes max; NaN and the infinities skip this branch and convert directly.
  constexpr double max = std::numeric_limits<float>::max();
  if (std::isfinite(value) && std::fabs(value) > max) {
    // Half an ulp above the largest float; ties go to even, i.e. infinity.
    const double overflow = max + std::ldexp(1.0, 103);
    const float magnitude = std::fabs(value) >= overflow ? std::numeric_limits<float>::infinity()
                                                          : std::numeric_limits<float>::max();
    return value > 0 ? magnitude : -magnitude;
  }
  return static_cast<float>(value);
}

std::optional<TimeWindow> window(const std::optional<double>& earliest, const std::optional<double>& latest) {
  if (!earliest || !latest) return std::nullopt;
  return TimeWindow{*earliest, *latest};
}

// An absent region object gives the default RegionConstraint, the same result as a region object
// with no bounds at all.
RegionConstraint to_constraint(const std::optional<JsRegionConstraint>& region) {
  RegionConstraint constraint;
  if (region) {
    constraint.start = window(region->startEarliest, region->startLatest);
    constraint.end = window(region->endEarliest, region->endLatest);
  }
  return constraint;
}

}  // namespace

// The exchange leaves the moved-from object with no entries, so its destructor releases nothing
// and each reference is deleted once.
ChannelArrays::ChannelArrays(ChannelArrays&& other) noexcept
    : env_(other.env_), entries_(std::exchange(other.entries_, {})) {}

void ChannelArrays::release() {
  for (const Entry& entry : entries_) {
    std::uint32_t count = 0;
    // The unref takes the count from the 1 set at creation to 0 before the reference is deleted;
    // neither status is checked.
    napi().napi_reference_unref(env_, entry.reference, &count);
    napi().napi_delete_reference(env_, entry.reference);
  }
  // Clearing makes any later call a no-op, e.g. the destructor running after take_track's explicit
  // release.
  entries_.clear();
}

BindingResult<JsTransitionSource> read_source(napi_env env, napi_value value) {
  // Channels are read first because ChannelArrays has no default constructor, so the source record
  // cannot exist until its arrays are read; a missing field here surfaces as "Missing field
  // `channels`".
  auto channels = required_field(env, value, kSource, "channels", to_channel_arrays);
  if (!channels) return std::unexpected(std::move(channels.error()));
  // The zeros and empty lists are placeholders that the fields below overwrite.
  JsTransitionSource source{std::move(*channels), 0.0, 0.0, {}, {}};

  auto sample_rate = required_field(env, value, kSource, "sampleRate", to_f64);
  if (!sample_rate) return std::unexpected(std::move(sample_rate.error()));
  source.sampleRate = *sample_rate;

  auto bpm = required_field(env, value, kSource, "bpm", to_f64);
  if (!bpm) return std::unexpected(std::move(bpm.error()));
  source.bpm = *bpm;

  auto beats = required_field(env, value, kSource, "beats", to_f64_list);
  if (!beats) return std::unexpected(std::move(beats.error()));
  source.beats = std::move(*beats);

  auto downbeats = required_field(env, value, kSource, "downbeats", to_f64_list);
  if (!downbeats) return std::unexpected(std::move(downbeats.error()));
  source.downbeats = std::move(*downbeats);
  return source;
}

BindingResult<JsTransitionOptions> read_options(napi_env env, napi_value value) {
  // Starts with every field empty, and each present property fills one, so an options object with
  // none of these fields yields all-empty options.
  JsTransitionOptions options;
  auto outgoing = optional_field(env, value, kOptions, "outgoing", to_region);
  if (!outgoing) return std::unexpected(std::move(outgoing.error()));
  options.outgoing = *outgoing;

  auto incoming = optional_field(env, value, kOptions, "incoming", to_region);
  if (!incoming) return std::unexpected(std::move(incoming.error()));
  options.incoming = *incoming;

  auto beat_lengths = optional_field(env, value, kOptions, "beatLengths", to_u32_list);
  if (!beat_lengths) return std::unexpected(std::move(beat_lengths.error()));
  options.beatLengths = std::move(*beat_lengths);

  auto duck_curve = optional_field(env, value, kOptions, "duckCurve", to_f64_list);
  if (!duck_curve) return std::unexpected(std::move(duck_curve.error()));
  options.duckCurve = std::move(*duck_curve);

  auto diagnostics = optional_field(env, value, kOptions, "diagnostics", to_bool);
  if (!diagnostics) return std::unexpected(std::move(diagnostics.error()));
  options.diagnostics = *diagnostics;
  return options;
}

// The source is taken by value, so every return, early or late, destroys it and with it the
// channel references.
BindingResult<TrackInput> take_track(napi_env env, JsTransitionSource source, std::string_view name) {
  struct View {
    const float* data = nullptr;
    std::size_t length = 0;
  };
  // Read again now: the buffers may have been detached or resized by
  // JavaScript that ran since the arrays were read.
  std::vector<View> views;
  views.reserve(source.channels.entries().size());
  for (const ChannelArrays::Entry& entry : source.channels.entries()) {
    void* data = nullptr;
    std::size_t length = 0;
    if (napi_status s = napi().napi_get_typedarray_info(env, entry.array, nullptr, &length, &data, nullptr, nullptr);
        s != napi_ok) {
      return std::unexpected(BindingError{"Get TypedArray info failed", s}.on(kSource, "channels"));
    }
    // The data pointer already includes the view's byte offset; a detached
    // or empty buffer may report null, which counts as no samples.
    views.push_back(data != nullptr ? View{static_cast<const float*>(data), length} : View{});
  }

  const std::string track(name);
  // The first channel sets the frame count that all others must match; a detached first buffer
  // reports no samples and fails as empty, e.g. channels of 1000 and 999 frames fail the length
  // check.
  if (views.empty()) return fail(track + " PCM has no channels");
  const std::size_t frames = views.front().length;
  if (frames == 0) return fail(track + " PCM is empty");
  for (const View& view : views) {
    if (view.length != frames) return fail(track + " PCM channels have differing lengths");
  }
  const double rate = source.sampleRate;
  // NaN and infinities fail isfinite; a finite rate such as 999.9 is below the minimum; the
  // message includes the rate's number text.
  if (!std::isfinite(rate) || rate < kMinSampleRate) {
    return fail(track + " sample rate " + number_text(rate) + " is not usable");
  }
  // E.g. 4,410,000 frames at 44100 Hz is 100 s, over the 90 s limit, so the track is refused
  // before any copy.
  const double seconds = static_cast<double>(frames) / rate;
  if (seconds > kMaxTrackSeconds) {
    return fail(track + " PCM is " + fixed_text(seconds, 1) + "s, beyond the " + number_text(kMaxTrackSeconds) +
                "s an overlap slice should ever be");
  }
  // Refused before the copy: one small array given as thousands of channels
  // would otherwise be copied thousands of times on this thread, only for
  // the loudness meter to refuse the track afterwards.
  if (views.size() > kMaxMeterChannels) {
    return fail(track + " PCM has " + std::to_string(views.size()) + " channels, beyond the " +
                std::to_string(kMaxMeterChannels) + " a render can have");
  }

  TrackInput input;
  input.channels.reserve(views.size());
  // One pass per channel, straight from the caller's memory into the task.
  for (const View& view : views) input.channels.emplace_back(view.data, view.data + view.length);
  // The samples are owned copies now, so the references are dropped at once instead of waiting for
  // the source to be destroyed.
  source.channels.release();

  // The rate is already known to be finite and at least kMinSampleRate by this point.
  input.sample_rate = saturating_cast<std::uint32_t>(rate);
  input.bpm = nearest_float(source.bpm);
  input.beats = std::move(source.beats);
  input.downbeats = std::move(source.downbeats);
  return input;
}

void derive_constraints(JsTransitionOptions options, RenderTransitionTask& task) {
  task.outgoing_region = to_constraint(options.outgoing);
  task.incoming_region = to_constraint(options.incoming);
  // An empty list leaves the task's beat_lengths empty, so [] behaves like leaving beatLengths out
  // rather than naming no lengths.
  if (options.beatLengths && !options.beatLengths->empty()) task.beat_lengths = std::move(options.beatLengths);
  // Moved as given; an empty duckCurve list stays present rather than becoming absent.
  task.duck_curve = std::move(options.duckCurve);
  task.diagnostics = options.diagnostics.value_or(false);
}

BindingResult<RenderTransitionTask> read_task(napi_env env, napi_value outgoing, napi_value incoming,
                                              napi_value options) {
  // All three reads come before either take, so every getter the caller defined has run before any
  // sample memory is examined; a failure in a later read drops the earlier sources and their
  // references.
  auto outgoing_source = read_source(env, outgoing);
  if (!outgoing_source) return std::unexpected(std::move(outgoing_source.error()));
  auto incoming_source = read_source(env, incoming);
  if (!incoming_source) return std::unexpected(std::move(incoming_source.error()));
  auto js_options = read_options(env, options);
  if (!js_options) return std::unexpected(std::move(js_options.error()));

  RenderTransitionTask task;
  // If the incoming take fails, the outgoing copy already made is freed along with `task`.
  auto outgoing_track = take_track(env, std::move(*outgoing_source), "outgoing");
  if (!outgoing_track) return std::unexpected(std::move(outgoing_track.error()));
  task.outgoing = std::move(*outgoing_track);
  auto incoming_track = take_track(env, std::move(*incoming_source), "incoming");
  if (!incoming_track) return std::unexpected(std::move(incoming_track.error()));
  task.incoming = std::move(*incoming_track);

  derive_constraints(std::move(*js_options), task);
  return task;
}

}  // namespace segue::render_transition
