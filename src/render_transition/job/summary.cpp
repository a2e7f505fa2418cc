/*
 * Builds the fixed-format text account of a chosen transition plan, appending the selected
 * candidate's scores when diagnostics are present.
 */
#include "src/render_transition/job/summary.hpp"

#include "engine/number_text.hpp"

namespace segue {

std::string summary_text(const TransitionPlan& plan) {
  // A ratio of 1.05 gives 5.0 and 0.96 gives -4.0; subtracting 1 first makes the sign show the
  // direction of the tempo change.
  const float tempo_change_percent = (plan.outgoing_ratio - 1.0f) * 100.0f;
  std::string text = "Selected " + std::to_string(plan.beats) + "-beat transition\n\n";
  text += "Outgoing start: " + fixed_text(plan.outgoing_start, 2) + "s\n";
  text += "Incoming start: " + fixed_text(plan.incoming_start, 2) + "s\n";
  text += "Duration: " + fixed_text(plan.duration, 2) + "s\n";
  text += "Tempo: " + fixed_text(plan.outgoing_bpm, 1) + " -> " + fixed_text(plan.target_bpm, 1) + " BPM (" +
          signed_fixed_text(tempo_change_percent, 1) + "%)\n";
  text += "Strategy: " + std::string(strategy_name(plan.strategy)) + "\n";

  // The selected index is checked against the candidate list, so diagnostics without a matching
  // candidate add no score block instead of reading past the end.
  if (plan.diagnostics && plan.diagnostics->selected < plan.diagnostics->candidates.size()) {
    const CompatibilityScores& scores = plan.diagnostics->candidates[plan.diagnostics->selected].scores;
    // The labels are padded so the numbers line up in one column.
    text += "\ntempo compatibility:    " + fixed_text(scores.tempo, 2) + "\n";
    text += "phrase alignment:       " + fixed_text(scores.phrase, 2) + "\n";
    text += "spectral compatibility: " + fixed_text(scores.spectral, 2) + "\n";
    text += "loudness compatibility: " + fixed_text(scores.loudness, 2) + "\n";
    text += "total:                  " + fixed_text(scores.total, 2) + "\n";
  }
  return text;
}

}  // namespace segue
