#include "src/host/async_work.hpp"

#include <exception>
#include <new>
#include <utility>

#include "src/host/napi_table.hpp"
#include "src/host/pending_work.hpp"

namespace segue::host {
namespace {

using host::BindingError;
using host::BindingResult;
using host::fail;

BindingError fault_error(const WorkItem& item) {
  const std::string failed = std::string(item.job->label()) + " job failed: ";
  switch (item.fault) {
    case WorkItem::Fault::OutOfMemory:
      return {failed + "out of memory", napi_generic_failure};
    case WorkItem::Fault::Exception:
      return {failed + item.fault_detail, napi_generic_failure};
    default:
      return {failed + "unknown fault", napi_generic_failure};
  }
}

// The Error a rejection carries; AbortError also gets its `name`.
BindingResult<napi_value> rejection_value(napi_env env, const BindingError& error, bool abort) {
  auto value = host::create_error(env, error);
  if (!value || !abort) return value;
  napi_value name = nullptr;
  if (napi_status s = napi().napi_create_string_utf8(env, "AbortError", NAPI_AUTO_LENGTH, &name); s != napi_ok) {
    return fail("", s);
  }
  if (napi_status s = napi().napi_set_named_property(env, *value, "name", name); s != napi_ok) return fail("", s);
  return value;
}

}  // namespace

BindingResult<WorkItem*> create_work(napi_env env, std::unique_ptr<BackgroundJob> job, napi_value& promise) {
  napi_value undefined = nullptr;
  if (napi_status s = napi().napi_get_undefined(env, &undefined); s != napi_ok) {
    return fail("Get undefined failed in async_work::run", s);
  }
  auto item = std::make_unique<WorkItem>();
  item->job = std::move(job);
  if (napi_status s = napi().napi_create_promise(env, &item->deferred, &promise); s != napi_ok) {
    return fail("Create promise failed in async_work::run", s);
  }
  if (napi_status s =
          napi().napi_create_async_work(env, promise, undefined, execute_work, complete_work, item.get(), &item->work);
      s != napi_ok) {
    return fail("Create async work failed in async_work::run", s);
  }
  return item.release();
}

BindingResult<napi_value> queue_work(napi_env env, std::unique_ptr<BackgroundJob> job) {
  napi_value promise = nullptr;
  auto item = create_work(env, std::move(job), promise);
  if (!item) return std::unexpected(std::move(item.error()));
  std::unique_ptr<WorkItem> owned(*item);
  if (napi_status s = napi().napi_queue_async_work(env, owned->work); s != napi_ok) {
    napi().napi_delete_async_work(env, owned->work);
    return fail("Queue async work failed in async_work::run", s);
  }
  // Without the list (a host that refuses instance data) the work simply
  // runs to its end at teardown, as any queued work does.
  owned->pending = PendingWork::of(env);
  if (owned->pending) owned->pending->add(owned.get());
  // The host hands the item back to complete_work, which deletes it.
  owned.release();
  return promise;
}

void execute_work(napi_env, void* data) {
  auto* item = static_cast<WorkItem*>(data);
  // Nothing may escape into the host's thread pool; the complete step turns
  // a fault into a rejection.
  try {
    item->job->run_stoppable(item->stop.get_token());
  } catch (const std::bad_alloc&) {
    item->fault = WorkItem::Fault::OutOfMemory;
  } catch (const std::exception& error) {
    item->fault = WorkItem::Fault::Exception;
    try {
      item->fault_detail = error.what();
    } catch (...) {
      item->fault = WorkItem::Fault::OutOfMemory;
    }
  } catch (...) {
    item->fault = WorkItem::Fault::Unknown;
  }
}

void complete_work(napi_env env, napi_status status, void* data) {
  std::unique_ptr<WorkItem> item(static_cast<WorkItem*>(data));
  const napi_deferred deferred = item->deferred;
  const napi_async_work work = item->work;
  const std::shared_ptr<PendingWork> pending = std::move(item->pending);
  if (pending) pending->remove(item.get());

  BindingResult<napi_value> settlement = fail("");
  bool resolve = false;
  bool abort = false;
  try {
    // A job told to stop may have ended early; what it left is no result.
    if (status == napi_cancelled || (status == napi_ok && item->stop.stop_requested())) {
      abort = true;
      settlement = fail("AbortError", napi_cancelled);
    } else if (status != napi_ok) {
      settlement = fail("", status);
    } else if (item->fault != WorkItem::Fault::None) {
      settlement = std::unexpected(fault_error(*item));
    } else {
      settlement = item->job->resolution(env);
      resolve = settlement.has_value();
    }
  } catch (const std::bad_alloc&) {
    settlement = fail("Converting the result failed: out of memory", napi_generic_failure);
  } catch (const std::exception& error) {
    settlement = fail(std::string("Converting the result failed: ") + error.what(), napi_generic_failure);
  }
  // The job (its input and output) goes before settling: nothing of it may
  // outlive the completion, whatever happens next.
  item.reset();

  BindingError settle_failure;
  bool settled = true;
  if (resolve) {
    if (napi_status s = napi().napi_resolve_deferred(env, deferred, *settlement); s != napi_ok) {
      settled = false;
      settle_failure = {"Resolve promise failed", s};
    }
  } else {
    auto reason = rejection_value(env, settlement.error(), abort);
    napi_status s = reason ? napi().napi_reject_deferred(env, deferred, *reason) : reason.error().status;
    if (s != napi_ok) {
      settled = false;
      settle_failure = {"Reject promise failed", s};
    }
  }

  // A promise that cannot be settled although nothing is pending: the
  // environment can no longer run JavaScript, so it is being torn down and
  // waits for the rest of its work. Nobody will read that work's results.
  if (!settled && pending &&
      (settle_failure.status == napi_pending_exception || settle_failure.status == napi_cannot_run_js)) {
    bool exception = false;
    if (napi().napi_is_exception_pending(env, &exception) == napi_ok && !exception) pending->tear_down(env);
  }

  // Deleted on every path: a work item that could not settle its promise
  // has nothing left to do, and keeping it would only leak it.
  const napi_status deleted = napi().napi_delete_async_work(env, work);
  if (!settled) {
    host::throw_error(env, settle_failure);
  } else if (deleted != napi_ok) {
    host::throw_error(env, {"Delete async work failed", deleted});
  }
}

}  // namespace segue::host
