/*
 * Implements the analyzeTrack export: the arguments are read into an owned task on the calling
 * thread, then queued as a background job whose run step computes the analysis and whose
 * resolution step turns the outcome into the result object or a rejection.
 */
#include "src/analyze_track/call.hpp"

#include <memory>
#include <utility>

#include "src/analyze_track/input.hpp"
#include "src/analyze_track/job/analysis_task.hpp"
#include "src/analyze_track/result.hpp"
#include "src/host/async_work.hpp"
#include "src/host/guarded_call.hpp"

namespace segue::analyze_track {
namespace {

using host::BindingError;
using host::BindingResult;

// Engine errors about the input map to napi_invalid_arg and every other kind to
// napi_generic_failure; the message is the engine's own text.
BindingError engine_rejection(const EngineError& error) {
  const bool input_fault = error.kind() == EngineError::Kind::InvalidAudio ||
                           error.kind() == EngineError::Kind::UnsupportedConfiguration;
  return {error.to_text(), input_fault ? napi_invalid_arg : napi_generic_failure};
}

class AnalysisWork final : public host::BackgroundJob {
 public:
  explicit AnalysisWork(AnalyzeTrackTask task) : task_(std::move(task)) {}
  void run() override {
    outcome_ = run_analysis(task_);
    // The samples are no longer needed; freed here, on the worker.
    task_.channels = {};
  }
  BindingResult<napi_value> resolution(napi_env env) override {
    if (!outcome_) return std::unexpected(engine_rejection(outcome_.error()));
    return convert_analysis(env, *outcome_);
  }
  std::string_view label() const override { return "Track analysis"; }

 private:
  AnalyzeTrackTask task_;
  // Until run replaces it, the outcome is an error, so resolving a job that never ran rejects
  // instead of reading an empty result.
  AnalyzeTrackOutcome outcome_ = std::unexpected(EngineError::dsp("the analysis did not run"));
};

}  // namespace

napi_value analyze_track(napi_env env, napi_callback_info info) {
  return host::guarded_call<2>(env, info, [&](const auto& args) -> BindingResult<napi_value> {
    auto task = read_analyze_task(env, args[0], args[1]);
    if (!task) return std::unexpected(std::move(task.error()));
    return host::queue_work(env, std::make_unique<AnalysisWork>(std::move(*task)));
  });
}

}  // namespace segue::analyze_track
