/*
 * Checks that summary_text renders a TransitionPlan as fixed lines: the beat count, a blank line,
 * the starts and duration to two decimals, the tempo change with a signed percentage, and the
 * strategy name. Diagnostics add score lines only for the selected candidate.
 */
#include "src/render_transition/job/summary.hpp"

#include <gtest/gtest.h>

namespace segue {
namespace {

// Ratio and target agree here (128/126), so the expected tempo change is (128 - 126) / 126 ≈
// 1.587%, shown as +1.6%.
TransitionPlan example_plan() {
  TransitionPlan plan;
  plan.beats = 16;
  plan.strategy = TransitionStrategy::BeatmatchedCrossfade;
  plan.outgoing_start = 181.25;
  plan.incoming_start = 12.5;
  plan.duration = 7.5;
  plan.outgoing_bpm = 126.0f;
  plan.target_bpm = 128.0f;
  plan.outgoing_ratio = 128.0f / 126.0f;
  return plan;
}

TEST(TransitionSummary, SevenLinesWithoutDiagnostics) {
  EXPECT_EQ(summary_text(example_plan()),
            "Selected 16-beat transition\n"
            "\n"
            "Outgoing start: 181.25s\n"
            "Incoming start: 12.50s\n"
            "Duration: 7.50s\n"
            "Tempo: 126.0 -> 128.0 BPM (+1.6%)\n"
            "Strategy: beatmatched crossfade\n");
}

TEST(TransitionSummary, TempoChangeCarriesItsSign) {
  TransitionPlan plan = example_plan();
  plan.outgoing_ratio = 1.0f;
  plan.target_bpm = plan.outgoing_bpm;
  EXPECT_NE(summary_text(plan).find("Tempo: 126.0 -> 126.0 BPM (+0.0%)\n"), std::string::npos);
  // 122/126 ≈ 0.968, a change of about -3.17%, which must print as -3.2% with its minus sign.
  plan.outgoing_ratio = 122.0f / 126.0f;
  plan.target_bpm = 122.0f;
  plan.strategy = TransitionStrategy::ShortFade;
  const std::string text = summary_text(plan);
  EXPECT_NE(text.find("Tempo: 126.0 -> 122.0 BPM (-3.2%)\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Strategy: short fade\n"), std::string::npos);
}

TEST(TransitionSummary, DiagnosticsAppendTheChosenScores) {
  TransitionPlan plan = example_plan();
  PlanDiagnostics diagnostics;
  diagnostics.candidates.resize(3);
  CompatibilityScores& scores = diagnostics.candidates[1].scores;
  scores.tempo = 1.0f;
  // The expected lines show each score at two decimals, including 0.125 as 0.12.
  scores.phrase = 0.854f;
  scores.spectral = 0.6666f;
  scores.loudness = 0.125f;
  scores.total = 0.73456f;
  diagnostics.selected = 1;
  plan.diagnostics = diagnostics;
  const std::string text = summary_text(plan);
  EXPECT_EQ(text.substr(text.find("Strategy:")),
            "Strategy: beatmatched crossfade\n"
            "\n"
            "tempo compatibility:    1.00\n"
            "phrase alignment:       0.85\n"
            "spectral compatibility: 0.67\n"
            "loudness compatibility: 0.12\n"
            "total:                  0.73\n");

  // Index 3 equals the candidate count, so the output must match a plan with no diagnostics.
  plan.diagnostics->selected = 3;  // not a candidate: no score lines
  EXPECT_EQ(summary_text(plan), summary_text(example_plan()));
}

}  // namespace
}  // namespace segue
