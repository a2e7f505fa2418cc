// Plain JavaScript values made from native ones, each failing with the
// failing call's status and "Failed to convert {native type} into
// {JavaScript type}" (bool/Boolean, string/String, f64/Number, u32/Number).
// JavaScript thread only.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string_view>

#include "src/host/binding_error.hpp"

namespace segue::host {

host::BindingResult<napi_value> boolean_value(napi_env env, bool value);
host::BindingResult<napi_value> string_value(napi_env env, std::string_view text);
host::BindingResult<napi_value> number_value(napi_env env, double value);
host::BindingResult<napi_value> integer_value(napi_env env, std::uint32_t value);

}  // namespace segue::host
