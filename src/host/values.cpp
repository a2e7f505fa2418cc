/*
 * Wraps four Node-API value constructors. Each returns the created value, or a failure carrying
 * the call's status and a fixed message naming the native and JavaScript types.
 */
#include "src/host/values.hpp"

#include "src/host/napi_table.hpp"

namespace segue::host {

using host::BindingResult;
using host::fail;

BindingResult<napi_value> boolean_value(napi_env env, bool value) {
  napi_value result = nullptr;
  // Booleans are fetched from the host instead of allocated, but the status is still checked.
  if (napi_status s = napi().napi_get_boolean(env, value, &result); s != napi_ok) {
    return fail("Failed to convert bool into Boolean", s);
  }
  return result;
}

BindingResult<napi_value> string_value(napi_env env, std::string_view text) {
  napi_value result = nullptr;
  // The length is passed explicitly instead of NAPI_AUTO_LENGTH, so the view need not end in a
  // zero byte and keeps any embedded zero bytes.
  if (napi_status s = napi().napi_create_string_utf8(env, text.data(), text.size(), &result); s != napi_ok) {
    return fail("Failed to convert string into String", s);
  }
  return result;
}

BindingResult<napi_value> number_value(napi_env env, double value) {
  napi_value result = nullptr;
  if (napi_status s = napi().napi_create_double(env, value, &result); s != napi_ok) {
    return fail("Failed to convert f64 into Number", s);
  }
  return result;
}

BindingResult<napi_value> integer_value(napi_env env, std::uint32_t value) {
  napi_value result = nullptr;
  if (napi_status s = napi().napi_create_uint32(env, value, &result); s != napi_ok) {
    return fail("Failed to convert u32 into Number", s);
  }
  return result;
}

}  // namespace segue::host
