// Background work behind a promise-returning export: queue, compute, settle.
//
// On the JavaScript thread an export converts its arguments into a
// BackgroundJob that owns everything it needs, and `queue_work` creates a
// promise and a background work item holding the job, queues it and returns
// the promise; every failure up to there is the export's to throw.
// On a worker thread of the host's pool the execute step runs the job; it
// calls no Node-API function and never lets an exception escape. Back on
// the JavaScript thread the complete step settles the promise:
//   - host status cancelled: rejected with Error "AbortError", `code`
//     "Cancelled", `name` "AbortError";
//   - any other non-ok host status: rejected with an empty message and that
//     status's `code`;
//   - the job threw (out of memory, or any other unexpected fault): rejected
//     with `code` "GenericFailure" and "{label} job failed: {what failed}";
//   - otherwise resolved with the job's resolution, or rejected with its
//     error.
//
// Teardown (src/host/pending_work.hpp): when the environment goes away,
// work that has not started is cancelled and running work is asked to stop
// at its next stage boundary; either way its promise is rejected as
// AbortError. Work in an environment that stays never sees a stop.
//
// Ownership: the work item owns the job (its input and its output); the job
// is released in the complete step on every path, before the promise is
// settled, and the work item itself is always deleted. If settling fails
// (for example while a worker's environment is being torn down) the failure
// is thrown on the JavaScript thread, which the host ignores when it can no
// longer run JavaScript; the process is never aborted.
//
// Nothing is shared between calls: each has its own work item, so calls may
// overlap freely.
#pragma once

#include <node_api.h>

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "src/host/binding_error.hpp"

namespace segue::host {

// One export's background computation: its input, its output, and how the
// output reaches JavaScript.
class BackgroundJob {
 public:
  virtual ~BackgroundJob() = default;
  // Worker thread: computes the output; calls no Node-API function. May
  // throw; the complete step turns that into a rejection.
  virtual void run() = 0;
  // The same for a job with stage boundaries at which it can stop: once
  // `stop` is requested it may end early with any output, and the promise
  // is rejected as cancelled. Runs `run` unless overridden.
  virtual void run_stoppable(const std::stop_token& stop) {
    (void)stop;
    run();
  }
  // JavaScript thread, after `run` returned: the value that resolves the
  // promise, or the error that rejects it. Called at most once.
  virtual host::BindingResult<napi_value> resolution(napi_env env) = 0;
  // Names the job in fault messages, e.g. "Transition".
  virtual std::string_view label() const = 0;
};

class PendingWork;

struct WorkItem {
  std::unique_ptr<BackgroundJob> job;
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
  // Requested only by the environment's teardown.
  std::stop_source stop;
  // The environment's list this item is on while queued; null for an item
  // that was never queued.
  std::shared_ptr<PendingWork> pending;
  // Set when the job threw instead of returning.
  enum class Fault { None, OutOfMemory, Exception, Unknown } fault = Fault::None;
  std::string fault_detail;  // what() of the exception, when it had one
};

// Steps from the job to the queued work: undefined, promise, async work,
// queue. Returns the promise; on failure the job is dropped and the error
// names the step ("... failed in async_work::run") with the call's status.
host::BindingResult<napi_value> queue_work(napi_env env, std::unique_ptr<BackgroundJob> job);

// As queue_work without the final queueing: the item is ready for the host
// to run, or for `complete_work` to be called on it directly. The caller
// owns the returned item until it is queued or completed.
host::BindingResult<WorkItem*> create_work(napi_env env, std::unique_ptr<BackgroundJob> job,
                                              napi_value& promise);

// The execute and complete steps, as the host calls them.
void execute_work(napi_env env, void* data);
void complete_work(napi_env env, napi_status status, void* data);

}  // namespace segue::host
