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

}  // namespace

std::shared_ptr<PendingWork> PendingWork::of(napi_env env) {
  void* data = nullptr;
  if (napi().napi_get_instance_data(env, &data) == napi_ok && data != nullptr) return *static_cast<Holder*>(data);
  auto holder = std::make_unique<Holder>(std::make_shared<PendingWork>());
  if (napi().napi_set_instance_data(env, holder.get(), finalize, nullptr) != napi_ok) return nullptr;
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
