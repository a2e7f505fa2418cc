/*
 * Plans a transition: matches the two tempos, enumerates candidate overlaps within the requested
 * regions, scores them, picks one and assembles the plan from it. Assembly measures loudness for
 * the chosen candidate alone. It then sets gain glides, fades, filter lanes and, when pitch is not
 * preserved, pitch shifts, and copies the candidate's timing. Any error passes out unchanged.
 */
#include "engine/planner/plan.hpp"

#include <cassert>
#include <cmath>
#include <utility>

#include "engine/numeric.hpp"
#include "engine/planner/filter_sweeps.hpp"
#include "engine/planner/loudness_trim.hpp"
#include "engine/planner/scoring.hpp"
#include "engine/planner/search.hpp"
#include "engine/planner/tempo.hpp"

namespace segue {
namespace {

// Two smooth-step points spanning the whole overlap, `from` at position 0 and `to` at 1.
Automation gain_glide(float from, float to) {
  return Automation{{
      AutomationPoint{.position = 0.0f, .value = from, .shape = CurveShape::SmoothStep},
      AutomationPoint{.position = 1.0f, .value = to, .shape = CurveShape::SmoothStep},
  }};
}

// Turntable pitch: the transposition that a plain speed change would cause.
float follow_ratio_semitones(float ratio) { return ratio > 0.0f ? 12.0f * std::log2(ratio) : 0.0f; }

}  // namespace

Result<TransitionPlan> assemble_plan(std::size_t chosen, std::vector<ScoredCandidate> scored,
                                     const PlanRequest& request, const PlannerConfig& config) {
  // plan_transition always chooses from a non-empty list; a direct caller
  // breaking that gets an error rather than an out-of-range read.
  assert(chosen < scored.size());
  // With NDEBUG the assert is gone and this branch alone guards the index.
  if (chosen >= scored.size()) {
    return std::unexpected(EngineError::no_viable_transition("no scored candidate to plan from"));
  }
  const ScoredCandidate& best = scored[chosen];
  const Candidate& c = best.candidate;

  // Loudness is measured only here, for the chosen candidate, not for every scored one.
  const Result<LoudnessTrims> measured =
      overlap_loudness_trims(request.outgoing_audio, request.incoming_audio, c, config);
  if (!measured) return std::unexpected(measured.error());
  const LoudnessTrims& trims = *measured;

  TransitionPlan plan;
  // The outgoing gain glides from unity down to its trim and the incoming gain from its trim up to
  // unity; a -6 dB trim is a gain of about 0.501, and a 0 dB trim leaves the gain at 1.
  plan.outgoing_gain = gain_glide(1.0f, gain_from_db(trims.outgoing_db));
  plan.incoming_gain = gain_glide(gain_from_db(trims.incoming_db), 1.0f);
  plan.strategy = best.strategy;
  // Only the filtered blend fades the outgoing track with a smooth step; the incoming fade is
  // always equal power.
  plan.outgoing_fade = plan.strategy == TransitionStrategy::FilteredBlend ? FadeShape::SmoothStep
                                                                           : FadeShape::EqualPower;
  plan.incoming_fade = FadeShape::EqualPower;

  StrategyFilters filters = strategy_filters(plan.strategy, config);
  plan.outgoing_filters = std::move(filters.outgoing);
  plan.incoming_filters = std::move(filters.incoming);

  // A ratio of 1.06 shifts by 12 x log2(1.06), about 1.01 semitones, as a plain speed change
  // would; a non-positive ratio gives 0.
  if (!config.preserve_pitch) {
    plan.outgoing_pitch_semitones = follow_ratio_semitones(c.outgoing_ratio);
    plan.incoming_pitch_semitones = follow_ratio_semitones(c.incoming_ratio);
  }

  plan.outgoing_start = c.outgoing_start;
  plan.incoming_start = c.incoming_start;
  plan.duration = c.duration;
  plan.channels = request.channels;
  plan.beats = c.beats;
  plan.sample_rate = request.sample_rate;
  plan.outgoing_bpm = request.outgoing_grid.bpm();
  plan.target_bpm = c.target_bpm;
  plan.outgoing_ratio = c.outgoing_ratio;
  plan.incoming_ratio = c.incoming_ratio;
  if (config.diagnostics) {
    // `scored` is held by value, so moving it into the diagnostics copies no candidates; without
    // diagnostics it is dropped.
    plan.diagnostics = PlanDiagnostics{.candidates = std::move(scored), .selected = chosen};
  }
  return plan;
}

Result<TransitionPlan> plan_transition(const PlanRequest& request, const PlannerConfig& config) {
  const TempoMatch tempo = match_tempo(config, request.outgoing_grid.bpm(), request.incoming_grid.bpm());
  const SearchSpace space{
      .outgoing_duration = request.outgoing_audio.duration_seconds(),
      .incoming_duration = request.incoming_audio.duration_seconds(),
      .outgoing_grid = request.outgoing_grid,
      .incoming_grid = request.incoming_grid,
      .outgoing_region = request.outgoing_region,
      .incoming_region = request.incoming_region,
      .beat_lengths = request.beat_lengths,
  };
  SearchResult search = enumerate_candidates(space, tempo, config);
  // An empty search fails with a NoViableTransition built from the search space and what the
  // search rejected.
  if (search.candidates.empty()) return std::unexpected(no_viable_transition(space, search.rejected));

  const ScoringInputs inputs{
      .outgoing_grid = request.outgoing_grid,
      .incoming_grid = request.incoming_grid,
      .outgoing_analysis = request.outgoing_analysis,
      .incoming_analysis = request.incoming_analysis,
  };
  std::vector<ScoredCandidate> scored = score_candidates(search.candidates, inputs, config);
  const std::size_t chosen = choose_best(scored);
  return assemble_plan(chosen, std::move(scored), request, config);
}

}  // namespace segue
