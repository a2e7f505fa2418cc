/*
 * Builds the JavaScript result object in two passes: each of the fifteen fields first becomes a
 * host value through its own maker, in the same index order as the property names, and only when
 * all fifteen exist is an object created and given every property in one define call. A failure at
 * any step returns that step's error, and no object is made.
 */
#include "src/render_transition/result.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "src/host/channels.hpp"
#include "src/host/values.hpp"
#include "src/host/napi_table.hpp"

namespace segue::render_transition {
namespace {

using host::napi;

}  // namespace

// Takes the result by value, so the caller hands it over; the makers get it by reference, which
// lets the channels maker take the sample storage out of it as the ownership rule requires.
BindingResult<napi_value> convert_result(napi_env env, JsTransitionResult result) {
  // Values first, in table order, so the first failing step is the one a
  // caller sees.
  std::array<BindingResult<napi_value> (*)(napi_env, JsTransitionResult&), 15> makers = {
      [](napi_env e, JsTransitionResult& r) { return host::boolean_value(e, r.rendered); },
      [](napi_env e, JsTransitionResult& r) { return host::string_value(e, r.rejected); },
      [](napi_env e, JsTransitionResult& r) { return host::channels_value(e, r.channels); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.sampleRate); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.duration); },
      [](napi_env e, JsTransitionResult& r) { return host::integer_value(e, r.beats); },
      [](napi_env e, JsTransitionResult& r) { return host::string_value(e, r.strategy); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.outgoingStart); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.incomingStart); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.outgoingResume); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.incomingResume); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.outgoingTempoRatio); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.incomingTempoRatio); },
      [](napi_env e, JsTransitionResult& r) { return host::number_value(e, r.targetBpm); },
      [](napi_env e, JsTransitionResult& r) { return host::string_value(e, r.summary); },
  };
  // names[i] labels the value from makers[i]. Both arrays must keep the same order and length, or
  // a property gets another field's value.
  static constexpr std::array<const char*, 15> names = {
      "rendered",       "rejected",       "channels",           "sampleRate",         "duration",
      "beats",          "strategy",       "outgoingStart",      "incomingStart",      "outgoingResume",
      "incomingResume", "outgoingTempoRatio", "incomingTempoRatio", "targetBpm",        "summary",
  };

  // Value-initialised, so each descriptor's getter, setter, method, name and data start null. Only
  // utf8name, value and attributes are set below, which makes each entry a plain data property.
  std::array<napi_property_descriptor, 15> properties{};
  for (std::size_t i = 0; i < properties.size(); ++i) {
    auto value = makers[i](env, result);
    // The first failing maker ends the call. Values already made are left unreferenced for the
    // collector, and later fields are never converted.
    if (!value) return std::unexpected(std::move(value.error()));
    properties[i].utf8name = names[i];
    properties[i].value = *value;
    // Writable, enumerable and configurable, the same as the own properties of an object literal.
    properties[i].attributes =
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  }

  napi_value object = nullptr;
  if (napi_status s = napi().napi_create_object(env, &object); s != napi_ok) {
    return fail("Failed to create object", s);
  }
  // All fifteen properties go on in one host call, not one call per field.
  if (napi_status s = napi().napi_define_properties(env, object, properties.size(), properties.data()); s != napi_ok) {
    return fail("Failed to define properties", s);
  }
  return object;
}

}  // namespace segue::render_transition
