#include "src/render_transition/call.hpp"

#include <memory>
#include <utility>

#include "src/host/guarded_call.hpp"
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
  void run() override { run_stoppable(std::stop_token{}); }
  void run_stoppable(const std::stop_token& stop) override { result_ = job_(std::move(task_), stop); }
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
  return host::guarded_call<3>(env, info, [&](const auto& args) -> host::BindingResult<napi_value> {
    auto task = read_task(env, args[0], args[1], args[2]);
    if (!task) return std::unexpected(std::move(task.error()));
    return host::queue_work(env, std::make_unique<TransitionWork>(std::move(*task), job));
  });
}

napi_value render_transition(napi_env env, napi_callback_info info) { return render_call(env, info, compute); }

}  // namespace segue::render_transition
