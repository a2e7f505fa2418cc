/*
 * Runs a PromiseJob behind a JavaScript promise. start_job creates the promise, keeping its
 * deferred handle in the job, and queue_job hands the job to the host as async work. On a worker,
 * execute_job runs the job and records any exception as a Fault instead of letting it escape. Back
 * on the JavaScript thread, complete_job picks the outcome through settlement, delivers it through
 * settle, calls settled, then deletes the job and the work item. error_value and reject_unqueued
 * build and deliver rejections outside that path.
 */
#include "src/codec_call/promise_job.hpp"

#include <new>
#include <utility>

#include "src/host/napi_table.hpp"

namespace segue::codec_call {

using convert::BindingError;
using convert::BindingResult;
using convert::fail;
using host::napi;

// A failure at any of the three steps returns an empty message carrying the failing call's status.
BindingResult<napi_value> error_value(napi_env env, std::string_view code, std::string_view message) {
  napi_value code_value = nullptr;
  napi_value message_value = nullptr;
  napi_value error = nullptr;
  if (napi_status s = napi().napi_create_string_utf8(env, code.data(), code.size(), &code_value); s != napi_ok) {
    return fail("", s);
  }
  if (napi_status s = napi().napi_create_string_utf8(env, message.data(), message.size(), &message_value);
      s != napi_ok) {
    return fail("", s);
  }
  if (napi_status s = napi().napi_create_error(env, code_value, message_value, &error); s != napi_ok) {
    return fail("", s);
  }
  return error;
}

// argc goes in as the number of slots in args and comes back as the number of arguments actually
// passed.
napi_status get_arguments(napi_env env, napi_callback_info info, std::size_t& argc, napi_value* args) {
  return napi().napi_get_cb_info(env, info, &argc, args, nullptr, nullptr);
}

BindingResult<napi_value> create_promise(napi_env env, PromiseJob& job) {
  napi_value promise = nullptr;
  // The deferred handle stays in the job so that complete_job or reject_unqueued can later settle
  // this promise.
  if (napi_status s = napi().napi_create_promise(env, &job.deferred_, &promise); s != napi_ok) {
    return fail("Create promise failed", s);
  }
  return promise;
}

void execute_job(napi_env, void* data) {
  auto* job = static_cast<PromiseJob*>(data);
  // No exception may leave this function into the host's pool, so each one is recorded in fault_
  // for settlement to turn into a rejection.
  try {
    job->run();
  } catch (const std::bad_alloc&) {
    job->fault_ = PromiseJob::Fault::OutOfMemory;
  } catch (const std::exception& error) {
    job->fault_ = PromiseJob::Fault::Exception;
    // Copying what() can itself run out of memory; that case is then reported as OutOfMemory.
    try {
      job->fault_detail_ = error.what();
    } catch (...) {
      job->fault_ = PromiseJob::Fault::OutOfMemory;
    }
  } catch (...) {
    // A non-standard exception leaves fault_detail_ empty, which settlement reports as "unknown
    // fault".
    job->fault_ = PromiseJob::Fault::Exception;
  }
}

namespace {

// What the promise settles with: the value and whether it resolves.
std::pair<BindingResult<napi_value>, bool> settlement(napi_env env, napi_status status, PromiseJob& job,
                                                      PromiseJob::Fault fault, const std::string& detail,
                                                      const char* label) {
  // The checks run in a fixed order: a host status wins over a fault, and a fault wins over
  // job.error, so only a clean run reaches resolve_value.
  if (status == napi_cancelled) return {error_value(env, "Cancelled", "AbortError"), false};
  if (status != napi_ok) return {error_value(env, convert::status_code(status), ""), false};
  if (fault == PromiseJob::Fault::OutOfMemory) {
    return {error_value(env, "OutOfMemory", std::string(label) + " failed: out of memory"), false};
  }
  if (fault == PromiseJob::Fault::Exception) {
    return {error_value(env, "GenericFailure", std::string(label) + " failed: " + (detail.empty() ? "unknown fault" : detail)),
            false};
  }
  if (job.error) return {error_value(env, codec::code_of(job.error->kind), job.error->message), false};
  auto value = job.resolve_value(env);
  if (value) return {std::move(value), true};
  // A failed conversion rejects with an Error built from that conversion's own BindingError.
  return {convert::create_error(env, value.error()), false};
}

void settle(napi_env env, napi_deferred deferred, BindingResult<napi_value> value, bool resolve) {
  if (!value) {
    // Not even an Error could be made: reject with what there is.
    napi_value undefined = nullptr;
    napi().napi_get_undefined(env, &undefined);
    napi().napi_reject_deferred(env, deferred, undefined);
    return;
  }
  const napi_status s =
      resolve ? napi().napi_resolve_deferred(env, deferred, *value) : napi().napi_reject_deferred(env, deferred, *value);
  // A failed resolve or reject becomes a thrown JavaScript exception on this thread.
  if (s != napi_ok) convert::throw_error(env, {resolve ? "Resolve promise failed" : "Reject promise failed", s});
}

}  // namespace

void complete_job(napi_env env, napi_status status, void* data) {
  // Ownership of the job comes back here from the host, so the job is deleted on every return from
  // this function.
  std::unique_ptr<PromiseJob> job(static_cast<PromiseJob*>(data));
  // The work handle is copied out because the job holding it is destroyed before the work item is
  // deleted.
  const napi_async_work work = job->work_;
  try {
    auto [value, resolve] = settlement(env, status, *job, job->fault_, job->fault_detail_, job->label_);
    settle(env, job->deferred_, std::move(value), resolve);
    job->settled(env);
  } catch (const std::exception& error) {
    convert::throw_error(env, {std::string(job->label_) + " failed while settling: " + error.what(),
                               napi_generic_failure});
  }
  job.reset();
  napi().napi_delete_async_work(env, work);
}

BindingResult<void> queue_job(napi_env env, std::unique_ptr<PromiseJob>& job) {
  napi_value name = nullptr;
  if (napi_status s = napi().napi_create_string_utf8(env, job->label_, NAPI_AUTO_LENGTH, &name); s != napi_ok) {
    return fail("Create async work failed", s);
  }
  // The job's raw pointer is the data the host later passes to both execute_job and complete_job.
  if (napi_status s =
          napi().napi_create_async_work(env, nullptr, name, execute_job, complete_job, job.get(), &job->work_);
      s != napi_ok) {
    return fail("Create async work failed", s);
  }
  if (napi_status s = napi().napi_queue_async_work(env, job->work_); s != napi_ok) {
    // A created but unqueued work item would never be completed, so it is deleted here; the job
    // itself stays with the caller.
    napi().napi_delete_async_work(env, job->work_);
    return fail("Queue async work failed", s);
  }
  // The host hands the job back to complete_job, which deletes it.
  job.release();
  return {};
}

void reject_unqueued(napi_env env, std::unique_ptr<PromiseJob> job, const BindingError& error) {
  // The promise is rejected with an Error made from error, then settled runs as after a normal
  // completion; the job is deleted when this returns.
  settle(env, job->deferred_, convert::create_error(env, error), false);
  job->settled(env);
}

BindingResult<napi_value> start_job(napi_env env, std::unique_ptr<PromiseJob> job) {
  auto promise = create_promise(env, *job);
  if (!promise) return promise;
  // On a queueing failure the job, still owned by the local unique_ptr, is destroyed when this
  // returns.
  if (auto queued = queue_job(env, job); !queued) return std::unexpected(std::move(queued.error()));
  return promise;
}

}  // namespace segue::codec_call
