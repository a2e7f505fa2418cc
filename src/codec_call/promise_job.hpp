// PromiseJob: one background step of the codec exports (decode, resample,
// open/write/close a file), settled as a promise.
//
// Convert, compute, convert: the export reads its arguments into the job on
// the JavaScript thread, `run` computes on a worker of the host's pool with
// no Node-API call, and back on the JavaScript thread the promise settles:
//   - the host cancelled the work: rejected with "AbortError", `code`
//     "Cancelled";
//   - another host status: rejected with an empty message and that
//     status's `code`;
//   - `run` threw: rejected with "{label} failed: out of memory" (`code`
//     "OutOfMemory") or "{label} failed: {what()}" (`code` "GenericFailure");
//   - `run` set `error`: rejected with its message, `code` its kind's
//     (engine/codec/codec_error.hpp);
//   - otherwise resolved with `resolve_value`, or rejected with that
//     conversion's own error.
// After settling, `settled` runs (the writer starts its next queued step
// there); then the job and its work item are deleted, on every path.
#pragma once

#include <node_api.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "engine/codec/codec_error.hpp"
#include "src/host/binding_error.hpp"

namespace segue::codec_call {

class PromiseJob {
 public:
  explicit PromiseJob(const char* label) : label_(label) {}
  virtual ~PromiseJob() = default;

  // Worker thread. May throw; see the header comment.
  virtual void run() = 0;
  // JavaScript thread, when `run` succeeded.
  virtual convert::BindingResult<napi_value> resolve_value(napi_env env) = 0;
  // JavaScript thread, after the promise has been settled either way.
  virtual void settled(napi_env) {}

  std::optional<codec::CodecError> error;

  // What `run` threw, recorded by the worker for the settling step.
  enum class Fault { None, OutOfMemory, Exception };

 private:
  friend convert::BindingResult<napi_value> create_promise(napi_env, PromiseJob&);
  friend convert::BindingResult<void> queue_job(napi_env, std::unique_ptr<PromiseJob>&);
  friend void reject_unqueued(napi_env, std::unique_ptr<PromiseJob>, const convert::BindingError&);
  friend void execute_job(napi_env, void*);
  friend void complete_job(napi_env, napi_status, void*);

  const char* label_;
  napi_deferred deferred_ = nullptr;
  napi_async_work work_ = nullptr;
  Fault fault_ = Fault::None;
  std::string fault_detail_;
};

// Creates the job's promise (call once, before queueing).
convert::BindingResult<napi_value> create_promise(napi_env env, PromiseJob& job);

// Hands the job to the host's pool, which then owns it (`job` is left
// empty). On failure `job` stays with the caller: one that already gave
// out the promise rejects it through `reject_unqueued`.
convert::BindingResult<void> queue_job(napi_env env, std::unique_ptr<PromiseJob>& job);

// Rejects a job's promise that will never run, then deletes the job.
void reject_unqueued(napi_env env, std::unique_ptr<PromiseJob> job, const convert::BindingError& error);

// napi_get_cb_info for `argc` arguments (missing ones read as undefined).
napi_status get_arguments(napi_env env, napi_callback_info info, std::size_t& argc, napi_value* args);

// create_promise + queue_job: the promise, or a binding error (thrown by the
// caller) when the job could not be queued. That promise was never given
// out, so it is left pending rather than rejected: a rejection nobody can
// handle would end the process as an unhandled rejection.
convert::BindingResult<napi_value> start_job(napi_env env, std::unique_ptr<PromiseJob> job);

// The native body of a promise-returning export: reads up to `N`
// arguments, turns them into a job through `read`, starts it and returns
// its promise. Every failure before the job is queued is thrown (`read`'s
// errors as they are; running out of memory as "{label}: out of memory
// reading the arguments"), and nullptr returned.
template <std::size_t N, class Read>
napi_value promise_call(napi_env env, napi_callback_info info, const char* label, Read read);

// An Error with `message` and a `code` of our own.
convert::BindingResult<napi_value> error_value(napi_env env, std::string_view code, std::string_view message);

// Defined here so each export instantiates it with its own reader.
template <std::size_t N, class Read>
napi_value promise_call(napi_env env, napi_callback_info info, const char* label, Read read) {
  try {
    std::size_t argc = N;
    napi_value args[N] = {};
    if (napi_status s = get_arguments(env, info, argc, args); s != napi_ok) {
      convert::throw_error(env, {"Failed to initialize napi function call.", s});
      return nullptr;
    }
    convert::BindingResult<std::unique_ptr<PromiseJob>> job = read(env, args);
    if (!job) {
      convert::throw_error(env, job.error());
      return nullptr;
    }
    auto promise = start_job(env, std::move(*job));
    if (!promise) {
      convert::throw_error(env, promise.error());
      return nullptr;
    }
    return *promise;
  } catch (const std::bad_alloc&) {
    convert::throw_error(env, {std::string(label) + ": out of memory reading the arguments", napi_generic_failure});
    return nullptr;
  }
}

}  // namespace segue::codec_call
