/*
 * Reads native-call arguments and builds plain result objects through the host's Node-API table.
 * When a value has the wrong type, a reader either returns an empty optional and leaves the
 * decision to its caller, or fails with a message naming the function and the argument. Failed
 * Node-API calls carry their status into the error. Byte and channel views point into JavaScript
 * memory, so the callers shown copy them before the call ends.
 */
#include "src/codec_call/js_values.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "src/host/napi_table.hpp"
#include "src/host/values.hpp"

namespace segue::codec_call {

using host::fail;
using host::napi;

std::string_view type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  // A failed typeof, or a type the switch does not name, gives "unknown"; callers that compare
  // names just see a mismatch.
  if (napi().napi_typeof(env, value, &type) != napi_ok) return "unknown";
  switch (type) {
    case napi_undefined: return "undefined";
    case napi_null: return "null";
    case napi_boolean: return "boolean";
    case napi_number: return "number";
    case napi_string: return "string";
    case napi_symbol: return "symbol";
    case napi_object: return "object";
    case napi_function: return "function";
    case napi_external: return "external";
    case napi_bigint: return "bigint";
  }
  return "unknown";
}

BindingResult<std::optional<std::string>> string_if_any(napi_env env, napi_value value) {
  // A non-string is not an error here; the caller decides.
  if (type_of(env, value) != "string") return std::nullopt;
  std::size_t length = 0;
  // The first call, with no buffer, returns the UTF-8 byte length without a terminator. The second
  // call gets length+1 bytes of room for the NUL that Node-API writes, and resize trims the string
  // to the bytes written; "héllo", for example, gives 6.
  if (napi_status s = napi().napi_get_value_string_utf8(env, value, nullptr, 0, &length); s != napi_ok) {
    return fail("Failed to read string", s);
  }
  std::string text(length, '\0');
  if (napi_status s = napi().napi_get_value_string_utf8(env, value, text.data(), length + 1, &length); s != napi_ok) {
    return fail("Failed to read string", s);
  }
  text.resize(length);
  return text;
}

BindingResult<std::optional<std::span<const std::uint8_t>>> bytes_if_any(napi_env env, napi_value value) {
  bool is_typed = false;
  if (napi_status s = napi().napi_is_typedarray(env, value, &is_typed); s != napi_ok) return fail("", s);
  if (is_typed) {
    napi_typedarray_type type = napi_uint8_array;
    std::size_t length = 0;
    void* data = nullptr;
    if (napi_status s = napi().napi_get_typedarray_info(env, value, &type, &length, &data, nullptr, nullptr);
        s != napi_ok) {
      return fail("Get TypedArray info failed", s);
    }
    // Node-API reports the length in elements, so bytes are elements times element size: a
    // Float32Array of 3 gives 12. The default of 1 covers the 8-bit types.
    std::size_t element = 1;
    switch (type) {
      case napi_int16_array:
      case napi_uint16_array: element = 2; break;
      case napi_int32_array:
      case napi_uint32_array:
      case napi_float32_array: element = 4; break;
      case napi_float64_array:
      case napi_bigint64_array:
      case napi_biguint64_array: element = 8; break;
      default: break;
    }
    return std::span(static_cast<const std::uint8_t*>(data), length * element);
  }
  bool is_buffer = false;
  if (napi_status s = napi().napi_is_arraybuffer(env, value, &is_buffer); s != napi_ok) return fail("", s);
  // Values that are neither TypedArrays nor ArrayBuffers give nothing rather than an error.
  if (!is_buffer) return std::nullopt;
  void* data = nullptr;
  std::size_t length = 0;
  if (napi_status s = napi().napi_get_arraybuffer_info(env, value, &data, &length); s != napi_ok) {
    return fail("Get ArrayBuffer info failed", s);
  }
  return std::span(static_cast<const std::uint8_t*>(data), length);
}

BindingResult<std::vector<std::span<const float>>> float32_channels(napi_env env, napi_value value,
                                                                    std::string_view function) {
  const std::string name(function);
  bool is_array = false;
  if (napi_status s = napi().napi_is_array(env, value, &is_array); s != napi_ok) return fail("", s);
  if (!is_array) return fail(name + ": channels must be an array of Float32Array, got " + std::string(type_of(env, value)));
  std::uint32_t count = 0;
  if (napi_status s = napi().napi_get_array_length(env, value, &count); s != napi_ok) {
    return fail("Failed to get Array length", s);
  }
  // Rejecting an empty array lets callers use front() without checking.
  if (count == 0) return fail(name + ": channels is empty");
  std::vector<std::span<const float>> channels;
  for (std::uint32_t index = 0; index < count; ++index) {
    napi_value element = nullptr;
    if (napi_status s = napi().napi_get_element(env, value, index, &element); s != napi_ok) {
      return fail("Failed to get element with index `" + std::to_string(index) + "`", s);
    }
    bool is_typed = false;
    napi_typedarray_type type = napi_uint8_array;
    std::size_t length = 0;
    void* data = nullptr;
    // The checks short-circuit: array info is read only after the element is known to be a typed
    // array, and any failure is reported as "not a Float32Array".
    if (napi().napi_is_typedarray(env, element, &is_typed) != napi_ok || !is_typed ||
        napi().napi_get_typedarray_info(env, element, &type, &length, &data, nullptr, nullptr) != napi_ok ||
        type != napi_float32_array) {
      return fail(name + ": channels[" + std::to_string(index) + "] is not a Float32Array");
    }
    // Each length is compared with the first; lengths of 1024 and 1000 report "1024 and 1000
    // samples".
    if (!channels.empty() && length != channels.front().size()) {
      return fail(name + ": channels differ in length (" + std::to_string(channels.front().size()) + " and " +
                  std::to_string(length) + " samples)");
    }
    // The span views JavaScript memory; nothing is copied.
    channels.emplace_back(static_cast<const float*>(data), length);
  }
  return channels;
}

BindingResult<std::optional<double>> optional_number(napi_env env, napi_value value, std::string_view what) {
  const std::string_view type = type_of(env, value);
  // Only undefined counts as absent; null has type "null" and fails. NaN and infinities pass as
  // numbers.
  if (type == "undefined") return std::nullopt;
  double number = 0.0;
  if (type != "number" || napi().napi_get_value_double(env, value, &number) != napi_ok) {
    return fail(std::string(what) + " must be a number, got " + std::string(type));
  }
  return number;
}

BindingResult<napi_value> property(napi_env env, napi_value object, const char* name) {
  napi_value value = nullptr;
  // An absent property reads as undefined, not as a failure.
  if (napi_status s = napi().napi_get_named_property(env, object, name, &value); s != napi_ok) {
    return fail("Failed to get property", s);
  }
  return value;
}

BindingResult<napi_value> object_value(napi_env env, std::span<const std::pair<const char*, napi_value>> fields) {
  // Value-initialized, so every field not set below stays null.
  std::vector<napi_property_descriptor> properties(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    properties[i].utf8name = fields[i].first;
    properties[i].value = fields[i].second;
    // These properties are writable and configurable, unlike the writer object's read-only data
    // properties.
    properties[i].attributes =
        static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
  }
  napi_value object = nullptr;
  if (napi_status s = napi().napi_create_object(env, &object); s != napi_ok) return fail("Failed to create object", s);
  if (napi_status s = napi().napi_define_properties(env, object, properties.size(), properties.data()); s != napi_ok) {
    return fail("Failed to define properties", s);
  }
  return object;
}

BindingResult<napi_value> format_value(napi_env env, const codec::AudioFormatName& format) {
  // Both strings are made before the object, and the first failure is returned as is.
  auto container = host::string_value(env, format.container);
  if (!container) return container;
  auto codec_name = host::string_value(env, format.codec);
  if (!codec_name) return codec_name;
  const std::pair<const char*, napi_value> fields[] = {{"container", *container}, {"codec", *codec_name}};
  return object_value(env, fields);
}

}  // namespace segue::codec_call
