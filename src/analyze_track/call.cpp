#include "src/analyze_track/call.hpp"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "src/analyze_track/input.hpp"
#include "src/analyze_track/result.hpp"
#include "src/analyze_track/task.hpp"
#include "src/host/napi_table.hpp"

namespace segue::analyze_track {
namespace {

using convert::BindingError;
using convert::BindingResult;
using convert::fail;
using host::napi;

struct AnalyzeWork {
  AnalyzeTrackTask task;
  std::optional<AnalyzeTrackOutcome> outcome;
  std::string fault;  // set when the job threw
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
};

void execute(napi_env, void* data) {
  auto* item = static_cast<AnalyzeWork*>(data);
  try {
    item->outcome = run_analysis(item->task);
  } catch (const std::bad_alloc&) {
    item->fault = "out of memory";
  } catch (const std::exception& error) {
    item->fault = error.what();
  } catch (...) {
    item->fault = "unknown fault";
  }
  // The samples are no longer needed; free them on the worker.
  item->task.channels = {};
}

BindingError engine_rejection(const EngineError& error) {
  const bool input_fault = error.kind() == EngineError::Kind::InvalidAudio ||
                           error.kind() == EngineError::Kind::UnsupportedConfiguration;
  return {error.to_text(), input_fault ? napi_invalid_arg : napi_generic_failure};
}

BindingResult<napi_value> settlement(napi_env env, napi_status status, AnalyzeWork& item, bool& resolve) {
  resolve = false;
  if (status == napi_cancelled) return fail("AbortError", napi_cancelled);
  if (status != napi_ok) return fail("", status);
  if (!item.fault.empty() || !item.outcome) {
    return fail("Track analysis failed: " + (item.fault.empty() ? std::string("unknown fault") : item.fault),
                napi_generic_failure);
  }
  if (!*item.outcome) return std::unexpected(engine_rejection(item.outcome->error()));
  auto value = convert_analysis(env, **item.outcome);
  resolve = value.has_value();
  return value;
}

void complete(napi_env env, napi_status status, void* data) {
  std::unique_ptr<AnalyzeWork> item(static_cast<AnalyzeWork*>(data));
  const napi_deferred deferred = item->deferred;
  const napi_async_work work = item->work;
  bool resolve = false;
  BindingResult<napi_value> settled = fail("");
  try {
    settled = settlement(env, status, *item, resolve);
  } catch (const std::bad_alloc&) {
    settled = fail("Converting the analysis failed: out of memory", napi_generic_failure);
  }
  item.reset();

  napi_status outcome = napi_ok;
  if (resolve) {
    outcome = napi().napi_resolve_deferred(env, deferred, *settled);
  } else if (auto reason = convert::create_error(env, settled.error())) {
    if (status == napi_cancelled) {
      napi_value name = nullptr;
      if (napi().napi_create_string_utf8(env, "AbortError", NAPI_AUTO_LENGTH, &name) == napi_ok) {
        napi().napi_set_named_property(env, *reason, "name", name);
      }
    }
    outcome = napi().napi_reject_deferred(env, deferred, *reason);
  } else {
    outcome = reason.error().status;
  }
  napi().napi_delete_async_work(env, work);
  // A promise that could not be settled (an environment being torn down)
  // leaves nothing to report to but the host, which ignores it when it can
  // no longer run JavaScript.
  if (outcome != napi_ok) convert::throw_error(env, {"Settling the analysis promise failed", outcome});
}

BindingResult<napi_value> queue(napi_env env, AnalyzeTrackTask task) {
  napi_value undefined = nullptr;
  if (napi_status s = napi().napi_get_undefined(env, &undefined); s != napi_ok) return fail("Get undefined failed", s);
  auto item = std::make_unique<AnalyzeWork>();
  item->task = std::move(task);
  napi_value promise = nullptr;
  if (napi_status s = napi().napi_create_promise(env, &item->deferred, &promise); s != napi_ok) {
    return fail("Create promise failed", s);
  }
  napi_value name = nullptr;
  if (napi_status s = napi().napi_create_string_utf8(env, "analyzeTrack", NAPI_AUTO_LENGTH, &name); s != napi_ok) {
    return fail("Create string failed", s);
  }
  if (napi_status s = napi().napi_create_async_work(env, nullptr, name, execute, complete, item.get(), &item->work);
      s != napi_ok) {
    return fail("Create async work failed", s);
  }
  if (napi_status s = napi().napi_queue_async_work(env, item->work); s != napi_ok) {
    napi().napi_delete_async_work(env, item->work);
    return fail("Queue async work failed", s);
  }
  // complete() takes the item back and deletes it.
  item.release();
  return promise;
}

}  // namespace

napi_value analyze_track(napi_env env, napi_callback_info info) {
  try {
    std::size_t argc = 2;
    napi_value args[2] = {nullptr, nullptr};
    if (napi_status s = napi().napi_get_cb_info(env, info, &argc, args, nullptr, nullptr); s != napi_ok) {
      convert::throw_error(env, {"Failed to initialize napi function call.", s});
      return nullptr;
    }
    auto task = read_analyze_task(env, args[0], args[1]);
    if (!task) {
      convert::throw_error(env, task.error());
      return nullptr;
    }
    auto promise = queue(env, std::move(*task));
    if (!promise) {
      convert::throw_error(env, promise.error());
      return nullptr;
    }
    return *promise;
  } catch (const std::bad_alloc&) {
    // Copying the PCM is the one large allocation on this thread.
    convert::throw_error(env, {"Converting the arguments failed: out of memory", napi_generic_failure});
    return nullptr;
  }
}

}  // namespace segue::analyze_track
