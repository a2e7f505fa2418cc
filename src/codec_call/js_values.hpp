// Reading the codec exports' arguments and building their results.
//
// Argument errors are binding errors with status napi_invalid_arg (thrown
// synchronously, `code` "InvalidArg"), each naming the function and the
// argument: "decodeAudio: input must be a file path (string) or a
// Buffer/Uint8Array, got number".
// JavaScript thread only. Result channels go through src/host/channels.hpp.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/codec/decode.hpp"
#include "src/host/binding_error.hpp"

namespace segue::codec_call {

using host::BindingResult;

// The JavaScript type's name: "number", "object", "undefined", ...
std::string_view type_of(napi_env env, napi_value value);

// The string's UTF-8 bytes, or nothing when `value` is not a string.
BindingResult<std::optional<std::string>> string_if_any(napi_env env, napi_value value);

// The bytes of a Buffer, any TypedArray or DataView's view, or an
// ArrayBuffer; nothing for other values. The span points into JavaScript
// memory and is valid only during the current native call.
BindingResult<std::optional<std::span<const std::uint8_t>>> bytes_if_any(napi_env env, napi_value value);

// An Array of Float32Arrays of one length, at least one: views valid during
// the current native call. Errors: "{function}: channels must be an array
// of Float32Array, got {type}", "{function}: channels is empty",
// "{function}: channels[{i}] is not a Float32Array", "{function}: channels
// differ in length ({} and {} samples)".
BindingResult<std::vector<std::span<const float>>> float32_channels(napi_env env, napi_value value,
                                                                    std::string_view function);

// A finite number, or nothing when the value is undefined. "{what} must be
// a number, got {type}".
BindingResult<std::optional<double>> optional_number(napi_env env, napi_value value, std::string_view what);

// A property of an object, undefined when absent.
BindingResult<napi_value> property(napi_env env, napi_value object, const char* name);

// `{ container, codec }`.
BindingResult<napi_value> format_value(napi_env env, const codec::AudioFormatName& format);

// A plain object with the given own data properties, in order.
BindingResult<napi_value> object_value(napi_env env, std::span<const std::pair<const char*, napi_value>> fields);

}  // namespace segue::codec_call
