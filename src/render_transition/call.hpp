// One call of renderTransition: convert, queue, compute, settle.
//
// On the JavaScript thread the call reads its three arguments and converts
// them into an owned RenderTransitionTask (input.hpp); every failure up to
// the queued work is thrown synchronously. The task then runs in the
// background as described in src/host/async_work.hpp, labelled
// "Transition" ("Transition job failed: out of memory"), and its
// JsTransitionResult resolves the promise through result.hpp. Engine
// failures never reject: the job reports them inside the result.
#pragma once

#include <node_api.h>

#include <stop_token>

#include "src/host/async_work.hpp"
#include "src/host/binding_error.hpp"
#include "src/render_transition/job/task.hpp"

namespace segue::render_transition {

using host::WorkItem;

// What the worker runs for a task, which it hands over; `compute` for
// renderTransition. It ends early, at a stage boundary, once `stop` is
// requested.
using JobFunction = JsTransitionResult (*)(RenderTransitionTask&& task, const std::stop_token& stop);

// create_work for a task computed by `job`: the item is ready for the host
// to run, or for `complete_work` to be called on it directly.
host::BindingResult<WorkItem*> create_transition_work(napi_env env, RenderTransitionTask task, JobFunction job,
                                                         napi_value& promise);

// The native body of a render-style function: three arguments, converted
// into a task that `job` computes in the background. Returns the promise,
// or nullptr with an exception pending.
napi_value render_call(napi_env env, napi_callback_info info, JobFunction job);

// renderTransition itself.
napi_value render_transition(napi_env env, napi_callback_info info);

}  // namespace segue::render_transition
