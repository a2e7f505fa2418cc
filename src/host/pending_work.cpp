#include "src/host/pending_work.hpp"

#include <algorithm>

#include "src/host/async_work.hpp"
#include "src/host/napi_table.hpp"

namespace segue::host {
namespace {

using Holder = std::shared_ptr<PendingWork>;

void finalize(napi_env env, void* data, void*) {
  std::unique_ptr<Holder> holder(static_cast<Holder*>(data));
  (*holder)->tear_down(env);
}

napi_value on_exit(napi_env env, napi_callback_info) {
  void* data = nullptr;
  if (napi().napi_get_instance_data(env, &data) == napi_ok && data != nullptr) {
    (*static_cast<Holder*>(data))->tear_down(env);
  }
  return nullptr;
}

// process.exit() runs neither completions nor cleanup hooks: the host
// drains its thread pool, every queued job included, and exits. Its 'exit'
// event is the last moment the environment can still stop that work. A
// host without `process.once` simply goes without; nothing it throws
// reaches the caller.
void listen_for_exit(napi_env env) {
  napi_value global = nullptr;
  napi_value process = nullptr;
  napi_value once = nullptr;
  napi_value args[2] = {nullptr, nullptr};
  const NapiTable& api = napi();
  const bool listening =
      api.napi_get_global(env, &global) == napi_ok &&
      api.napi_get_named_property(env, global, "process", &process) == napi_ok &&
      api.napi_get_named_property(env, process, "once", &once) == napi_ok &&
      api.napi_create_string_utf8(env, "exit", NAPI_AUTO_LENGTH, &args[0]) == napi_ok &&
      api.napi_create_function(env, "segueTeardown", NAPI_AUTO_LENGTH, on_exit, nullptr, &args[1]) == napi_ok &&
      api.napi_call_function(env, process, once, 2, args, nullptr) == napi_ok;
  bool pending = false;
  if (!listening && api.napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    api.napi_get_and_clear_last_exception(env, &ignored);
  }
}

}  // namespace

std::shared_ptr<PendingWork> PendingWork::of(napi_env env) {
  void* data = nullptr;
  if (napi().napi_get_instance_data(env, &data) == napi_ok && data != nullptr) return *static_cast<Holder*>(data);
  auto holder = std::make_unique<Holder>(std::make_shared<PendingWork>());
  if (napi().napi_set_instance_data(env, holder.get(), finalize, nullptr) != napi_ok) return nullptr;
  listen_for_exit(env);
  return *holder.release();
}

void PendingWork::add(WorkItem* item) { items_.push_back(item); }

void PendingWork::remove(WorkItem* item) { std::erase(items_, item); }

void PendingWork::tear_down(napi_env env) {
  for (WorkItem* item : items_) {
    item->stop.request_stop();
    // Refused (and harmless) for work that has started or finished.
    napi().napi_cancel_async_work(env, item->work);
  }
}

}  // namespace segue::host
