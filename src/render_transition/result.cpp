#include "src/render_transition/result.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "src/host/channels.hpp"
#include "src/host/napi_table.hpp"

namespace segue::convert {
namespace {

using host::napi;

BindingResult<napi_value> boolean_of(napi_env env, bool value) {
  napi_value result = nullptr;
  if (napi_status s = napi().napi_get_boolean(env, value, &result); s != napi_ok) {
    return fail("Failed to convert bool into Boolean", s);
  }
  return result;
}

BindingResult<napi_value> string_of(napi_env env, const std::string& text) {
  napi_value result = nullptr;
  if (napi_status s = napi().napi_create_string_utf8(env, text.data(), text.size(), &result); s != napi_ok) {
    return fail("Failed to convert string into String", s);
  }
  return result;
}

BindingResult<napi_value> number_of(napi_env env, double value) {
  napi_value result = nullptr;
  if (napi_status s = napi().napi_create_double(env, value, &result); s != napi_ok) {
    return fail("Failed to convert f64 into Number", s);
  }
  return result;
}

BindingResult<napi_value> integer_of(napi_env env, std::uint32_t value) {
  napi_value result = nullptr;
  if (napi_status s = napi().napi_create_uint32(env, value, &result); s != napi_ok) {
    return fail("Failed to convert u32 into Number", s);
  }
  return result;
}

}  // namespace

BindingResult<napi_value> convert_result(napi_env env, JsTransitionResult result) {
  // Values first, in table order, so the first failing step is the one a
  // caller sees.
  std::array<BindingResult<napi_value> (*)(napi_env, JsTransitionResult&), 15> makers = {
      [](napi_env e, JsTransitionResult& r) { return boolean_of(e, r.rendered); },
      [](napi_env e, JsTransitionResult& r) { return string_of(e, r.rejected); },
      [](napi_env e, JsTransitionResult& r) { return host::channels_value(e, r.channels); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.sampleRate); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.duration); },
      [](napi_env e, JsTransitionResult& r) { return integer_of(e, r.beats); },
      [](napi_env e, JsTransitionResult& r) { return string_of(e, r.strategy); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.outgoingStart); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.incomingStart); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.outgoingResume); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.incomingResume); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.outgoingTempoRatio); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.incomingTempoRatio); },
      [](napi_env e, JsTransitionResult& r) { return number_of(e, r.targetBpm); },
      [](napi_env e, JsTransitionResult& r) { return string_of(e, r.summary); },
  };
  static constexpr std::array<const char*, 15> names = {
      "rendered",       "rejected",       "channels",           "sampleRate",         "duration",
      "beats",          "strategy",       "outgoingStart",      "incomingStart",      "outgoingResume",
      "incomingResume", "outgoingTempoRatio", "incomingTempoRatio", "targetBpm",        "summary",
  };

  std::array<napi_property_descriptor, 15> properties{};
  for (std::size_t i = 0; i < properties.size(); ++i) {
    auto value = makers[i](env, result);
    if (!value) return std::unexpected(std::move(value.error()));
    properties[i].utf8name = names[i];
    properties[i].value = *value;
    properties[i].attributes =
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  }

  napi_value object = nullptr;
  if (napi_status s = napi().napi_create_object(env, &object); s != napi_ok) {
    return fail("Failed to create object", s);
  }
  if (napi_status s = napi().napi_define_properties(env, object, properties.size(), properties.data()); s != napi_ok) {
    return fail("Failed to define properties", s);
  }
  return object;
}

}  // namespace segue::convert
