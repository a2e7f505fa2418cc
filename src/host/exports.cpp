/*
 * Walks the entry table in order. Each entry becomes either a Node-API function bound to its
 * callback or whatever its value factory returns, and is then set on the exports object under its
 * JavaScript name. The first failing step throws a JavaScript error and stops the loop, and
 * exports set before it stay in place.
 */
#include "src/host/exports.hpp"

#include <string>

#include "src/host/binding_error.hpp"
#include "src/host/napi_table.hpp"

namespace segue::host {

napi_value register_exports(napi_env env, napi_value exports, std::span<const ExportEntry> entries) {
  const NapiTable& table = napi();
  for (const ExportEntry& entry : entries) {
    napi_value value = nullptr;
    if (entry.callback != nullptr) {
      // The data pointer is null, so a callback receives no state of its own through its callback
      // info.
      if (napi_status s = table.napi_create_function(env, entry.name, NAPI_AUTO_LENGTH, entry.callback, nullptr, &value);
          s != napi_ok) {
        host::throw_error(env, {"Failed to register function `" + std::string(entry.native_name) + "`", s});
        return exports;
      }
    } else {
      // Factory errors are rewrapped with the export's name while keeping the factory's own
      // status.
      auto made = entry.value(env);
      if (!made) {
        host::throw_error(env, {"Failed to create export `" + std::string(entry.name) + "`: " + made.error().message,
                                   made.error().status});
        return exports;
      }
      value = *made;
    }
    if (napi_status s = table.napi_set_named_property(env, exports, entry.name, value); s != napi_ok) {
      host::throw_error(env, {"Failed to register export `" + std::string(entry.name) + "`", s});
      return exports;
    }
  }
  return exports;
}

}  // namespace segue::host
