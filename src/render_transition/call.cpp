#include "src/render_transition/call.hpp"

#include <memory>
#include <utility>

#include "src/host/guarded_call.hpp"
#include "src/render_transition/input.hpp"
#include "src/render_transition/job/transition_job.hpp"
#include "src/render_transition/result.hpp"

namespace segue::host {
namespace {

// renderTransition's background job: the owned task, the function that
// computes it, and the result it hands back.
class TransitionWork final : public BackgroundJob {
 public:
  TransitionWork(RenderTransitionTask task, JobFunction job) : task_(std::move(task)), job_(job) {}
  void run() override { result_ = job_(task_); }
  convert::BindingResult<napi_value> resolution(napi_env env) override {
    return convert::convert_result(env, std::move(result_));
  }
  std::string_view label() const override { return "Transition"; }

 private:
  RenderTransitionTask task_;
  JobFunction job_;
  JsTransitionResult result_;
};

}  // namespace

convert::BindingResult<WorkItem*> create_transition_work(napi_env env, RenderTransitionTask task, JobFunction job,
                                                         napi_value& promise) {
  return create_work(env, std::make_unique<TransitionWork>(std::move(task), job), promise);
}

napi_value render_call(napi_env env, napi_callback_info info, JobFunction job) {
  return guarded_call<3>(env, info, [&](const auto& args) -> convert::BindingResult<napi_value> {
    auto task = convert::read_task(env, args[0], args[1], args[2]);
    if (!task) return std::unexpected(std::move(task.error()));
    return queue_work(env, std::make_unique<TransitionWork>(std::move(*task), job));
  });
}

napi_value render_transition(napi_env env, napi_callback_info info) { return render_call(env, info, compute); }

}  // namespace segue::host
