#include "src/render_transition/job/transition_job.hpp"

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <utility>
#include <vector>

#include "engine/analysis/spectrum.hpp"
#include "engine/analysis/track.hpp"
#include "engine/planner/config.hpp"
#include "engine/planner/plan.hpp"
#include "engine/planner/search.hpp"
#include "engine/planner/tempo.hpp"
#include "engine/render/mixer.hpp"
#include "engine/types/beat.hpp"
#include "src/render_transition/job/render_layout.hpp"
#include "src/render_transition/job/summary.hpp"

namespace segue {
namespace {

// Everything one job creates and owns; released when the job ends. Nothing
// here is shared with another job, so jobs run in parallel without locks.
struct TransitionEngine {
  PlannerConfig config;
  SpectralAnalyzer analyzer;
  RenderState render;  // the gain envelope and the time stretcher, empty at first

  explicit TransitionEngine(PlannerConfig validated)
      : config(std::move(validated)), analyzer(config.analysis) {}
};

JsTransitionResult failure(const EngineError& error) {
  JsTransitionResult result;
  result.rejected = error.to_text();
  return result;
}

Result<BeatGrid> grid_of(const TrackInput& track) { return BeatGrid::create(track.bpm, track.beats, track.downbeats); }

Result<PlannerConfig> validated_config(bool diagnostics) {
  PlannerConfig config = PlannerConfig::defaults(diagnostics);
  SEGUE_CHECK(config.validate());
  return config;
}

// The render entry checks the grids again; grids made by the job always pass.
Status check_grids(const BeatGrid& outgoing, const BeatGrid& incoming) {
  SEGUE_CHECK(BeatGrid::validate(outgoing.bpm(), outgoing.beats(), outgoing.downbeats()));
  return BeatGrid::validate(incoming.bpm(), incoming.beats(), incoming.downbeats());
}

Status check_constraints(const RenderTransitionTask& task) {
  SEGUE_CHECK(task.outgoing_region.validate("outgoing"));
  SEGUE_CHECK(task.incoming_region.validate("incoming"));
  return validate_beat_lengths(task.beat_lengths);
}

Status check_content(const AudioBuffer& outgoing, const AudioBuffer& incoming) {
  if (outgoing.frame_count() == 0 || incoming.frame_count() == 0) {
    return std::unexpected(EngineError::invalid_audio("both tracks must contain audio"));
  }
  return {};
}

TrackAnalysis analyze_span(TransitionEngine& engine, const AudioBuffer& audio, const BeatGrid& grid,
                           std::pair<double, double> span) {
  return analyze_track(engine.analyzer, audio, grid, engine.config.analysis, span.first, span.second - span.first);
}

JsTransitionResult transition_result(const TransitionPlan& plan, RenderedTransition rendered) {
  JsTransitionResult result;
  result.rendered = true;
  result.sampleRate = rendered.audio.sample_rate();
  // The rendered samples move into the result: the storage the worker wrote
  // is what JavaScript will read, without another copy.
  result.channels = std::move(rendered.audio).release_channels();
  result.duration = plan.duration;
  result.beats = plan.beats;
  result.strategy = strategy_name(plan.strategy);
  result.outgoingStart = plan.outgoing_start;
  result.incomingStart = plan.incoming_start;
  result.outgoingResume = rendered.outgoing_resume;
  result.incomingResume = rendered.incoming_resume;
  result.outgoingTempoRatio = plan.outgoing_ratio;
  result.incomingTempoRatio = plan.incoming_ratio;
  result.targetBpm = plan.target_bpm;
  result.summary = summary_text(plan);
  return result;
}

// What a stopped job ends with; the binding never shows it, since a stop is
// only ever asked for when nobody is left to read the result.
EngineError stopped() { return EngineError::unsupported_configuration("the job was stopped before it finished"); }

// The stages in order; the first error ends the job unchanged. The channels
// become the job's audio; nothing reads the task's own channel lists.
Result<JsTransitionResult> run(const RenderTransitionTask& task, std::vector<Channel> outgoing_channels,
                               std::vector<Channel> incoming_channels, const std::stop_token& stop) {
  SEGUE_TRY(const AudioBuffer outgoing_audio,
            AudioBuffer::create(std::move(outgoing_channels), task.outgoing.sample_rate));
  SEGUE_TRY(const AudioBuffer incoming_audio,
            AudioBuffer::create(std::move(incoming_channels), task.incoming.sample_rate));
  SEGUE_TRY(const BeatGrid outgoing_grid, grid_of(task.outgoing));
  SEGUE_TRY(const BeatGrid incoming_grid, grid_of(task.incoming));
  SEGUE_TRY(PlannerConfig validated, validated_config(task.diagnostics));
  TransitionEngine engine(std::move(validated));
  const PlannerConfig& config = engine.config;

  SEGUE_CHECK(check_grids(outgoing_grid, incoming_grid));
  SEGUE_CHECK(check_constraints(task));
  SEGUE_CHECK(check_content(outgoing_audio, incoming_audio));
  SEGUE_TRY(const std::uint32_t render_rate,
            render_sample_rate(config, outgoing_audio.sample_rate(), incoming_audio.sample_rate()));
  SEGUE_TRY(const std::size_t render_channels,
            render_channel_count(outgoing_audio.channel_count(), incoming_audio.channel_count()));

  // Stage boundaries: the checks above are quick, each stage below is not.
  if (stop.stop_requested()) return std::unexpected(stopped());
  const TempoMatch tempo = match_tempo(config, outgoing_grid.bpm(), incoming_grid.bpm());
  const SearchSpace space{
      .outgoing_duration = outgoing_audio.duration_seconds(),
      .incoming_duration = incoming_audio.duration_seconds(),
      .outgoing_grid = outgoing_grid,
      .incoming_grid = incoming_grid,
      .outgoing_region = task.outgoing_region,
      .incoming_region = task.incoming_region,
      .beat_lengths = task.beat_lengths,
  };
  const AnalysisSpans spans = analysis_spans(space, tempo, config);
  const TrackAnalysis outgoing_analysis = analyze_span(engine, outgoing_audio, outgoing_grid, spans.outgoing);
  if (stop.stop_requested()) return std::unexpected(stopped());
  const TrackAnalysis incoming_analysis = analyze_span(engine, incoming_audio, incoming_grid, spans.incoming);

  const PlanRequest request{
      .outgoing_audio = outgoing_audio,
      .incoming_audio = incoming_audio,
      .outgoing_grid = outgoing_grid,
      .incoming_grid = incoming_grid,
      .outgoing_analysis = outgoing_analysis,
      .incoming_analysis = incoming_analysis,
      .outgoing_region = task.outgoing_region,
      .incoming_region = task.incoming_region,
      .beat_lengths = task.beat_lengths,
      .channels = render_channels,
      .sample_rate = render_rate,
  };
  if (stop.stop_requested()) return std::unexpected(stopped());
  SEGUE_TRY(TransitionPlan plan, plan_transition(request, config));
  if (stop.stop_requested()) return std::unexpected(stopped());
  SEGUE_TRY(RenderedTransition rendered,
            render_overlap(plan, outgoing_audio, incoming_audio, task.duck_curve, config, engine.render));
  return transition_result(plan, std::move(rendered));
}

JsTransitionResult settle(Result<JsTransitionResult> result) {
  if (!result) return failure(result.error());
  return std::move(*result);
}

}  // namespace

JsTransitionResult compute(RenderTransitionTask&& task) { return compute(std::move(task), std::stop_token{}); }

JsTransitionResult compute(RenderTransitionTask&& task, const std::stop_token& stop) {
  // Owned here, so the task's samples are freed by the end of the job.
  RenderTransitionTask owned = std::move(task);
  std::vector<Channel> outgoing = std::move(owned.outgoing.channels);
  std::vector<Channel> incoming = std::move(owned.incoming.channels);
  return settle(run(owned, std::move(outgoing), std::move(incoming), stop));
}

JsTransitionResult compute(const RenderTransitionTask& task) {
  return settle(run(task, task.outgoing.channels, task.incoming.channels, std::stop_token{}));
}

}  // namespace segue
