#include "src/render_transition/call.hpp"

#include <memory>
#include <new>
#include <utility>

#include "src/host/napi_table.hpp"
#include "src/render_transition/input.hpp"
#include "src/render_transition/job/transition_job.hpp"
#include "src/render_transition/result.hpp"

namespace segue::render_transition {
namespace {

using host::BackgroundJob;
using host::napi;

// renderTransition's background job: the owned task, the function that
// computes it, and the result it hands back.
class TransitionWork final : public BackgroundJob {
 public:
  TransitionWork(RenderTransitionTask task, JobFunction job) : task_(std::move(task)), job_(job) {}
  // The job consumes the task: its samples are freed on the worker, not
  // when the work is deleted on the JavaScript thread.
  void run() override { result_ = job_(std::move(task_)); }
  host::BindingResult<napi_value> resolution(napi_env env) override {
    return convert_result(env, std::move(result_));
  }
  std::string_view label() const override { return "Transition"; }

 private:
  RenderTransitionTask task_;
  JobFunction job_;
  JsTransitionResult result_;
};

}  // namespace

host::BindingResult<WorkItem*> create_transition_work(napi_env env, RenderTransitionTask task, JobFunction job,
                                                         napi_value& promise) {
  return host::create_work(env, std::make_unique<TransitionWork>(std::move(task), job), promise);
}

napi_value render_call(napi_env env, napi_callback_info info, JobFunction job) {
  try {
    std::size_t argc = 3;
    // The host fills missing arguments with undefined and drops extra ones.
    napi_value args[3] = {nullptr, nullptr, nullptr};
    if (napi_status s = napi().napi_get_cb_info(env, info, &argc, args, nullptr, nullptr); s != napi_ok) {
      host::throw_error(env, {"Failed to initialize napi function call.", s});
      return nullptr;
    }
    auto task = read_task(env, args[0], args[1], args[2]);
    if (!task) {
      host::throw_error(env, task.error());
      return nullptr;
    }
    auto promise = host::queue_work(env, std::make_unique<TransitionWork>(std::move(*task), job));
    if (!promise) {
      host::throw_error(env, promise.error());
      return nullptr;
    }
    return *promise;
  } catch (const std::bad_alloc&) {
    // Copying the PCM is the one large allocation on this thread.
    host::throw_error(env, {"Converting the arguments failed: out of memory", napi_generic_failure});
    return nullptr;
  } catch (const std::exception& error) {
    host::throw_error(env, {std::string("Converting the arguments failed: ") + error.what(), napi_generic_failure});
    return nullptr;
  }
}

napi_value render_transition(napi_env env, napi_callback_info info) { return render_call(env, info, compute); }

}  // namespace segue::render_transition
