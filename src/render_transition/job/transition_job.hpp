// The transition job: the compute step of one renderTransition call.
//
// `compute` runs the whole pipeline for one task and always returns a
// result: every EngineError of any stage becomes a result whose `rendered`
// is false and whose `rejected` holds the error's full text. It never throws
// for an engine failure and touches nothing but the task and what it
// creates itself, so calls run in parallel on different threads without
// locks. Running out of memory throws std::bad_alloc like any allocation;
// the binding catches that.
//
// The binding hands its task over: the job takes the task's channels as its
// own audio instead of copying them (one copy of the input fewer while the
// job runs) and frees everything of the task before it returns, on the
// thread that runs it. Callers that keep their task use the const overload,
// which copies the channels and gives the same result bit for bit.
//
// The form with `stop` can be stopped: once `stop` is requested the job
// ends at its next stage boundary (before the tempo match, between the two
// analyses, before planning, before rendering) with a failure result that
// says so. The binding asks for that only when the caller's environment is
// going away. A stop that is never requested changes nothing: the result
// is that of the form without it, bit for bit.
#pragma once

#include <stop_token>

#include "src/render_transition/job/task.hpp"

namespace segue {

JsTransitionResult compute(RenderTransitionTask&& task);
JsTransitionResult compute(RenderTransitionTask&& task, const std::stop_token& stop);
JsTransitionResult compute(const RenderTransitionTask& task);

}  // namespace segue
