// The native body of a promise-returning export: read `N` arguments (the
// host fills missing ones with undefined and drops extra ones), let `body`
// convert and queue them, and turn every failure into a thrown Error:
//   - reading the arguments fails: "Failed to initialize napi function
//     call." with the host's status;
//   - `body` returns an error: that error;
//   - `body` throws: "Converting the arguments failed: out of memory" (or
//     the exception's text), `code` "GenericFailure". Copying PCM is the one
//     large allocation on this thread.
// Returns the promise, or nullptr with an exception pending.
#pragma once

#include <node_api.h>

#include <array>
#include <cstddef>
#include <exception>
#include <new>
#include <string>

#include "src/host/binding_error.hpp"
#include "src/host/napi_table.hpp"

namespace segue::host {

template <std::size_t N, class Body>
napi_value guarded_call(napi_env env, napi_callback_info info, Body body) {
  try {
    std::size_t argc = N;
    std::array<napi_value, N> args{};
    if (napi_status s = napi().napi_get_cb_info(env, info, &argc, args.data(), nullptr, nullptr); s != napi_ok) {
      host::throw_error(env, {"Failed to initialize napi function call.", s});
      return nullptr;
    }
    host::BindingResult<napi_value> promise = body(args);
    if (!promise) {
      host::throw_error(env, promise.error());
      return nullptr;
    }
    return *promise;
  } catch (const std::bad_alloc&) {
    host::throw_error(env, {"Converting the arguments failed: out of memory", napi_generic_failure});
    return nullptr;
  } catch (const std::exception& error) {
    host::throw_error(env, {std::string("Converting the arguments failed: ") + error.what(), napi_generic_failure});
    return nullptr;
  }
}

}  // namespace segue::host
