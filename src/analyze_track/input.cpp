/*
 * Converts analyzeTrack's JavaScript arguments into an AnalyzeTrackTask that owns its samples.
 * options are checked first, then source.sampleRate, then source.channels, and conversion stops at
 * the first failure, which comes back as the BindingResult's error. Channels are read in two
 * passes: one validates every element and the common length without copying, the other takes each
 * view again, copies it and zeroes non-finite samples.
 */
#include "src/analyze_track/input.hpp"

#include <cmath>
#include <string>

#include "engine/number_text.hpp"
#include "src/host/napi_table.hpp"

namespace segue::analyze_track {
namespace {

using host::BindingResult;
using host::fail;
using host::napi;

constexpr std::uint32_t kMaxChannels = 64;

// Functions pass as objects too, so a callable value carrying the right properties is accepted.
bool is_object(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return napi().napi_typeof(env, value, &type) == napi_ok && (type == napi_object || type == napi_function);
}

bool is_undefined(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  return napi().napi_typeof(env, value, &type) == napi_ok && type == napi_undefined;
}

BindingResult<napi_value> property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  if (napi_status s = napi().napi_get_named_property(env, object, name, &value); s != napi_ok) {
    return fail(std::string("Failed to get property `") + name + "`", s);
  }
  return value;
}

// The type is checked first, so a non-number fails with the caller's message and no status, rather
// than with the status napi_get_value_double would report.
BindingResult<double> number(napi_env env, napi_value value, const std::string& message) {
  napi_valuetype type = napi_undefined;
  if (napi_status s = napi().napi_typeof(env, value, &type); s != napi_ok) return fail(message, s);
  if (type != napi_number) return fail(message);
  double result = 0.0;
  if (napi_status s = napi().napi_get_value_double(env, value, &result); s != napi_ok) return fail(message, s);
  return result;
}

struct View {
  const float* data = nullptr;
  std::size_t length = 0;
};

// Anything but a Float32Array is refused with the same indexed message; only a failure of the info
// call itself keeps its host status.
BindingResult<View> channel_view(napi_env env, napi_value array, std::uint32_t index) {
  const std::string refused = "source.channels[" + std::to_string(index) + "] is not a Float32Array";
  if (!is_object(env, array)) return fail(refused);
  bool typed = false;
  if (napi_status s = napi().napi_is_typedarray(env, array, &typed); s != napi_ok) return fail(refused, s);
  if (!typed) return fail(refused);
  napi_typedarray_type type = napi_int8_array;
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_status s = napi().napi_get_typedarray_info(env, array, &type, &length, &data, nullptr, nullptr);
      s != napi_ok) {
    return fail("Get TypedArray info failed", s);
  }
  if (type != napi_float32_array) return fail(refused);
  // A detached buffer reports no data: no samples.
  return data != nullptr ? View{static_cast<const float*>(data), length} : View{};
}

}  // namespace

BindingResult<AnalyzeTrackTask> read_analyze_task(napi_env env, napi_value source, napi_value options) {
  if (!is_object(env, source)) return fail("analyzeTrack expects a source object");
  AnalyzeTrackTask task;

  if (!is_undefined(env, options)) {
    if (!is_object(env, options)) return fail("options must be an object");
    auto bpb_value = property(env, options, "beatsPerBar");
    if (!bpb_value) return std::unexpected(std::move(bpb_value.error()));
    if (!is_undefined(env, *bpb_value)) {
      const std::string message = "options.beatsPerBar must be a whole number from 2 to 12";
      auto bpb = number(env, *bpb_value, message);
      if (!bpb) return std::unexpected(std::move(bpb.error()));
      // The negated range test also refuses NaN, since every comparison with it is false; the
      // floor test refuses fractions, so 4 passes while 4.5 or 13 fail.
      if (!(*bpb >= 2.0 && *bpb <= 12.0) || std::floor(*bpb) != *bpb) return fail(message);
      task.settings.beats_per_bar = static_cast<std::uint32_t>(*bpb);
    }
  }

  auto rate_value = property(env, source, "sampleRate");
  if (!rate_value) return std::unexpected(std::move(rate_value.error()));
  auto rate = number(env, *rate_value, "source.sampleRate must be a number");
  if (!rate) return std::unexpected(std::move(rate.error()));
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
  if (!(*rate >= detection::kMinSampleRate && *rate <= detection::kMaxSampleRate)) {
    return fail("source.sampleRate " + number_text(*rate) + " is outside 1000 to 384000 Hz");
  }
  task.sample_rate = static_cast<std::uint32_t>(*rate);

  auto channels_value = property(env, source, "channels");
  if (!channels_value) return std::unexpected(std::move(channels_value.error()));
  bool is_array = false;
  // A failed napi_is_array call is reported like a non-array, without its status.
  if (napi().napi_is_array(env, *channels_value, &is_array) != napi_ok || !is_array) {
    return fail("source.channels must be an array of Float32Array");
  }
  std::uint32_t count = 0;
  if (napi_status s = napi().napi_get_array_length(env, *channels_value, &count); s != napi_ok) {
    return fail("Failed to get Array length", s);
  }
  if (count == 0) return fail("source has no channels");
  if (count > kMaxChannels) return fail("source has more than 64 channels");

  // Every view first, so that the length checks cost no copy; reading an
  // element runs no JavaScript of the caller's but a getter on an index
  // could, so the views are taken again right before copying.
  std::vector<napi_value> arrays;
  std::size_t frames = 0;
  // First pass: each element must be a Float32Array whose length equals channel 0's; only the
  // handles are kept.
  for (std::uint32_t i = 0; i < count; ++i) {
    napi_value element = nullptr;
    if (napi_status s = napi().napi_get_element(env, *channels_value, i, &element); s != napi_ok) {
      return fail("Failed to get element with index `" + std::to_string(i) + "`", s);
    }
    auto view = channel_view(env, element, i);
    if (!view) return std::unexpected(std::move(view.error()));
    if (i == 0) frames = view->length;
    if (view->length != frames) return fail("source channels differ in length");
    arrays.push_back(element);
  }
  // Checked after the loop because every channel shares channel 0's length, so one zero length
  // means all are empty.
  if (frames == 0) return fail("source is empty");
  // For example, 96000 frames at 48000 Hz give 2 s, well under detection::kMaxTrackSeconds; the
  // limit is checked before any sample is copied.
  const double seconds = static_cast<double>(frames) / *rate;
  if (seconds > detection::kMaxTrackSeconds) {
    return fail("source is " + fixed_text(seconds, 1) + "s long, beyond the 1200s analyzeTrack takes");
  }

  task.channels.reserve(count);
  // Each channel's length is compared again with the first pass's frames right before its copy, so
  // the task's channels all keep one length.
  for (std::uint32_t i = 0; i < count; ++i) {
    auto view = channel_view(env, arrays[i], i);
    if (!view) return std::unexpected(std::move(view.error()));
    if (view->length != frames) return fail("source channels differ in length");
    Channel channel(view->data, view->data + view->length);
    for (float& sample : channel) {
      // Non-finite samples become 0 in the copy, so the engine never receives NaN or infinity from
      // the caller.
      if (!std::isfinite(sample)) sample = 0.0f;
    }
    task.channels.push_back(std::move(channel));
  }
  return task;
}

}  // namespace segue::analyze_track
