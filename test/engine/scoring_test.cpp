/*
 * Unit tests for the planner's scoring: each compatibility score from hand-built measures, the
 * weighted total and the chosen strategy, batch scoring against one-by-one scoring, and picking
 * the best total. Four tests start from matched_candidate, a candidate whose tempo fields come
 * from match_tempo, and from perfect_measures, where every region score is 1. They then change one
 * field through a Change callback and compare a single score or the total. Totals are checked
 * against default weights that sum to 8.2, so halving one score takes half its weight off that
 * sum. The batch test scores candidates from a real search over two seeded, wandering analyses and
 * requires bit-equal results from both scoring paths.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "engine/planner/scoring.hpp"
#include "engine/planner/search.hpp"
#include "engine/planner/tempo.hpp"

#include "test/support/grids.hpp"
#include "test/support/random.hpp"

namespace segue {
namespace {

using fixtures::regular_grid;

Candidate matched_candidate(const PlannerConfig& config, float outgoing_bpm, float incoming_bpm,
                            std::uint32_t beats = 16) {
  // All four tempo fields come from one match_tempo call, so tempo_score sees the ratios and
  // matched flag that the config produces for this pair of tempos.
  const TempoMatch tempo = match_tempo(config, outgoing_bpm, incoming_bpm);
  // Duration is the beat count at the target tempo, for example 16 * 60 / 120 = 8 s at 120 BPM.
  return Candidate{.outgoing_start = 10.0,
                   .incoming_start = 0.0,
                   .duration = beats * 60.0 / tempo.target_bpm,
                   .beats = beats,
                   .target_bpm = tempo.target_bpm,
                   .outgoing_ratio = tempo.outgoing_ratio,
                   .incoming_ratio = tempo.incoming_ratio,
                   .tempo_matched = tempo.tempo_matched};
}

TEST(Scoring, TempoScoreFollowsTheRatioDeviation) {
  const PlannerConfig config = PlannerConfig::defaults(false);
  const struct {
    float outgoing_bpm, incoming_bpm, expected;
  } cases[] = {
      {124.0f, 126.0f, 1.0f},        // deviation 0.016
      {120.0f, 130.0f, 0.5666667f},  // 0.0833: a twelfth of the way down the second ramp
      {120.0f, 127.2f, 0.8f},        // 0.06: halfway down the first ramp
      {128.0f, 64.0f, 1.0f},         // folded to 128
      {128.0f, 90.0f, 0.35f},        // 180 is 41 % off: unmatched
  };
  for (const auto& c : cases) {
    // Each pair goes through match_tempo first, so octave folding and the matched flag come from
    // the config rather than from the table.
    EXPECT_NEAR(tempo_score(matched_candidate(config, c.outgoing_bpm, c.incoming_bpm), config), c.expected, 1e-5f)
        << c.outgoing_bpm << " / " << c.incoming_bpm;
  }
  // Beyond the largest deviation (only a hand-made candidate gets there).
  Candidate far = matched_candidate(config, 120.0f, 120.0f);
  far.outgoing_ratio = 1.2f;
  EXPECT_EQ(tempo_score(far, config), 0.0f);
  // A matched candidate 0.2 off scores 0, yet clearing the flag gives 0.35, so the unmatched score
  // applies whatever the ratio is.
  far.tempo_matched = false;
  EXPECT_EQ(tempo_score(far, config), 0.35f);
}

// Two identical, quiet-bass stretches: every region score is 1.
CandidateMeasures perfect_measures() {
  // low_share 0 makes both stretches bass-light, which keeps the bass score at 1 and the strategy
  // a plain crossfade.
  CandidateMeasures m;
  m.beat = 1.0f;
  m.phrase = 1.0f;
  m.outgoing = RegionFeatures{.level_db = -10.0f,
                              .low_share = 0.0f,
                              .mid_share = 0.5f,
                              .high_share = 0.5f,
                              .centroid_hz = 1000.0f,
                              .onset_density = 0.0f,
                              .level_slope = 0.0f};
  // A copy, so every outgoing/incoming comparison sees identical values.
  m.incoming = m.outgoing;
  return m;
}

using Change = std::function<void(Candidate&, CandidateMeasures&)>;

// A matched 16-beat candidate at 120 BPM on perfect measures, changed by
// `change`, then scored.
ScoredCandidate scored_after(const Change& change, const PlannerConfig& config) {
  Candidate candidate = matched_candidate(config, 120.0f, 120.0f);
  CandidateMeasures measures = perfect_measures();
  // The change runs after both are built, so it can override candidate fields such as beats or
  // tempo_matched as well as any measure.
  change(candidate, measures);
  return score_measures(candidate, measures, config);
}

TEST(Scoring, RegionScores) {
  const struct {
    const char* name;
    Change change;
    // A pointer to member picks which score the case checks, so one table covers every score.
    float CompatibilityScores::*score;
    float expected;
  } cases[] = {
      {"identical spectra", [](Candidate&, CandidateMeasures&) {}, &CompatibilityScores::spectral, 1.0f},
      {"centroids an octave apart", [](Candidate&, CandidateMeasures& m) { m.incoming.centroid_hz = 2000.0f; },
       &CompatibilityScores::spectral, 0.75f},
      {"centroids three octaves apart", [](Candidate&, CandidateMeasures& m) { m.incoming.centroid_hz = 125.0f; },
       &CompatibilityScores::spectral, 0.5f},
      {"no centroid and shares 0.4 apart",
       [](Candidate&, CandidateMeasures& m) {
         m.outgoing.centroid_hz = 1.0f;
         m.outgoing.low_share = 0.4f;
         m.outgoing.mid_share = 0.3f;
         m.outgoing.high_share = 0.3f;
       },
       &CompatibilityScores::spectral, 0.55f},
      {"disjoint bands", [](Candidate&, CandidateMeasures& m) {
         // The comma operator chains the three assignments into one statement. All of the outgoing
         // energy is then low while the incoming energy stays in mid and high.
         m.outgoing.low_share = 1.0f, m.outgoing.mid_share = 0.0f, m.outgoing.high_share = 0.0f;
       },
       &CompatibilityScores::spectral, 0.5f},
      {"levels 6 dB apart", [](Candidate&, CandidateMeasures& m) { m.incoming.level_db = -16.0f; },
       &CompatibilityScores::loudness, 0.5f},
      {"levels 20 dB apart", [](Candidate&, CandidateMeasures& m) { m.outgoing.level_db = 10.0f; },
       &CompatibilityScores::loudness, 0.0f},
      {"outgoing rising 6 dB/s", [](Candidate&, CandidateMeasures& m) { m.outgoing.level_slope = 6.0f; },
       &CompatibilityScores::energy, 0.75f},
      {"incoming falling 6 dB/s", [](Candidate&, CandidateMeasures& m) { m.incoming.level_slope = -6.0f; },
       &CompatibilityScores::energy, 0.75f},
      {"outgoing falling, incoming rising cost nothing",
       [](Candidate&, CandidateMeasures& m) {
         m.outgoing.level_slope = -6.0f;
         m.incoming.level_slope = 6.0f;
       },
       &CompatibilityScores::energy, 1.0f},
      {"half-busy against busy", [](Candidate&, CandidateMeasures& m) {
         m.outgoing.onset_density = 0.25f, m.incoming.onset_density = 0.5f;
       },
       &CompatibilityScores::density, 0.5f},
      {"two busy stretches", [](Candidate&, CandidateMeasures& m) {
         m.outgoing.onset_density = 0.5f, m.incoming.onset_density = 0.6f;
       },
       &CompatibilityScores::density, 0.0f},
      {"the lighter bass decides", [](Candidate&, CandidateMeasures& m) {
         m.outgoing.low_share = 0.35f, m.incoming.low_share = 0.9f;
       },
       &CompatibilityScores::bass, 0.5f},
      {"two bass-heavy stretches", [](Candidate&, CandidateMeasures& m) {
         m.outgoing.low_share = 0.8f, m.incoming.low_share = 0.7f;
       },
       &CompatibilityScores::bass, 0.0f},
      {"16 beats", [](Candidate&, CandidateMeasures&) {}, &CompatibilityScores::length, 1.0f},
      {"8 beats", [](Candidate& c, CandidateMeasures&) { c.beats = 8; }, &CompatibilityScores::length, 0.5f},
      {"32 beats", [](Candidate& c, CandidateMeasures&) { c.beats = 32; }, &CompatibilityScores::length, 0.5f},
      {"4 beats", [](Candidate& c, CandidateMeasures&) { c.beats = 4; }, &CompatibilityScores::length, 0.0f},
      {"128 beats", [](Candidate& c, CandidateMeasures&) { c.beats = 128; }, &CompatibilityScores::length, 0.0f},
      {"0 beats count as 1", [](Candidate& c, CandidateMeasures&) { c.beats = 0; }, &CompatibilityScores::length,
       0.0f},
      {"unmatched tempos", [](Candidate& c, CandidateMeasures&) { c.tempo_matched = false; },
       &CompatibilityScores::tempo, 0.35f},
  };
  const PlannerConfig config = PlannerConfig::defaults(false);
  for (const auto& c : cases) {
    // .* applies the case's member pointer to the result's scores; the case name is printed on
    // failure.
    EXPECT_NEAR(scored_after(c.change, config).scores.*c.score, c.expected, 1e-6f) << c.name;
  }

  // A preferred length of 0 counts as 1, so one beat scores fully.
  PlannerConfig one_beat = config;
  one_beat.preferred_beats = 0;
  // The candidate is built with config but scored with one_beat; the two configs differ only in
  // preferred_beats, so the tempo fields are the same.
  EXPECT_EQ(score_measures(matched_candidate(config, 120.0f, 120.0f, 1), perfect_measures(), one_beat).scores.length,
            1.0f);
}

TEST(Scoring, TotalIsTheWeightedMeanAndCarriesTheStrategy) {
  const PlannerConfig config = PlannerConfig::defaults(false);
  const Candidate candidate = matched_candidate(config, 120.0f, 120.0f);
  CandidateMeasures measures = perfect_measures();
  const ScoredCandidate perfect = score_measures(candidate, measures, config);
  // Exact equality: with every score at 1, the weighted mean has to come out as exactly 1.0f.
  EXPECT_EQ(perfect.scores.total, 1.0f);
  EXPECT_EQ(perfect.candidate.outgoing_start, candidate.outgoing_start);
  EXPECT_EQ(perfect.strategy, TransitionStrategy::BeatmatchedCrossfade);

  // beat 0.5 (weight 1.0) and length 0.5 (weight 0.5): (8.2 - 0.5 - 0.25) / 8.2.
  measures.beat = 0.5f;
  // Eight beats score 0.5 on length, as RegionScores shows, so two scores are halved at once.
  const ScoredCandidate mixed = score_measures(matched_candidate(config, 120.0f, 120.0f, 8), measures, config);
  EXPECT_NEAR(mixed.scores.total, 7.45f / 8.2f, 1e-6f);

  // Both stretches bass-heavy at matched tempos: a bass swap.
  measures.outgoing.low_share = 0.35f;
  // beat stays 0.5 from the step above, and the candidate is the 16-beat one; only the strategy is
  // checked.
  measures.incoming.low_share = 0.32f;
  EXPECT_EQ(score_measures(candidate, measures, config).strategy, TransitionStrategy::BassSwap);
}

TEST(Scoring, EachScoreCountsWithItsOwnDefaultWeight) {
  // One score halved, all others perfect: the total loses half that score's
  // weight out of the 8.2 they sum to. The weights are written out, so a
  // default moved to another score, or a score read with another's weight,
  // changes the choice between candidates and fails here.
  const struct {
    const char* score;
    float weight;
    Change halve;
  } cases[] = {
      {"beat", 1.0f, [](Candidate&, CandidateMeasures& m) { m.beat = 0.5f; }},
      {"phrase", 1.2f, [](Candidate&, CandidateMeasures& m) { m.phrase = 0.5f; }},
      {"spectral", 0.8f,
       [](Candidate&, CandidateMeasures& m) {
         m.outgoing.low_share = 1.0f, m.outgoing.mid_share = 0.0f, m.outgoing.high_share = 0.0f;
         m.incoming.low_share = 0.0f;  // keeps the bass score at 1
       }},
      {"loudness", 0.6f, [](Candidate&, CandidateMeasures& m) { m.incoming.level_db = -16.0f; }},
      {"energy", 1.0f,
       [](Candidate&, CandidateMeasures& m) {
         m.outgoing.level_slope = 6.0f;  // each side 1 / (1 + 1)
         m.incoming.level_slope = -6.0f;
       }},
      {"density", 0.7f, [](Candidate&, CandidateMeasures& m) {
         m.outgoing.onset_density = 0.25f, m.incoming.onset_density = 0.5f;
       }},
      {"bass", 0.9f, [](Candidate&, CandidateMeasures& m) {
         // The shares still sum to 1, and the incoming side copies them, so only the bass score
         // moves: the lighter bass, 0.35, scores 0.5.
         m.outgoing.low_share = 0.35f, m.outgoing.mid_share = 0.325f, m.outgoing.high_share = 0.325f;
         m.incoming = m.outgoing;
       }},
      {"length", 0.5f, [](Candidate& c, CandidateMeasures&) { c.beats = 8; }},
  };
  const PlannerConfig config = PlannerConfig::defaults(false);
  for (const auto& c : cases) {
    // For example, phrase halved gives (8.2 - 0.6) / 8.2, about 0.927.
    EXPECT_NEAR(scored_after(c.halve, config).scores.total, (8.2f - 0.5f * c.weight) / 8.2f, 1e-6f) << c.score;
  }
  // Tempo (weight 1.5): unmatched tempos score 0.35.
  const Change unmatched = [](Candidate& c, CandidateMeasures&) { c.tempo_matched = false; };
  // Tempo falls from 1 to 0.35, losing 0.65 of its 1.5 weight: (8.2 - 0.975) / 8.2.
  EXPECT_NEAR(scored_after(unmatched, config).scores.total, (8.2f - 0.65f * 1.5f) / 8.2f, 1e-6f);
}

// Analysis windows every 50 ms whose every feature wanders, so that no two stretches
// summarise alike.
TrackAnalysis wandering_analysis(double seconds, std::uint32_t seed) {
  TrackAnalysis analysis;
  // A fixed seed gives the same draws on every run, so the two analyses differ from each other yet
  // stay repeatable.
  fixtures::SeededRandom random(seed);
  const auto next = [&] { return random.unit(); };
  // Windows are centred at 0.025, 0.075, ... up to the track length, about 1200 of them for 60 s.
  for (double t = 0.025; t < seconds; t += 0.05) {
    // rms grows on average towards the track end because the draw is scaled by t / seconds; flux
    // is a product of two draws, so it leans towards small values.
    analysis.windows.push_back(WindowFeatures{.time = t,
                                            .rms = 0.01f + next() * static_cast<float>(t / seconds),
                                            .low = next(),
                                            .mid = next(),
                                            .high = next(),
                                            .centroid_hz = 200.0f + 4000.0f * next(),
                                            .flux = next() * next()});
  }
  return analysis;
}

TEST(Scoring, ScorerReusesSummariesWithoutChangingAnyScore) {
  const PlannerConfig config = PlannerConfig::defaults(false);
  const BeatGrid outgoing = regular_grid(124.0f, 60.0);
  // Slightly different tempos, so the candidates carry ratios other than 1.
  const BeatGrid incoming = regular_grid(126.0f, 60.0);
  const TrackAnalysis outgoing_analysis = wandering_analysis(60.0, 1);
  const TrackAnalysis incoming_analysis = wandering_analysis(60.0, 2);
  const RegionConstraint unconstrained;
  // An empty optional leaves the beat lengths to the config.
  const std::optional<std::vector<std::uint32_t>> any_length;
  const SearchSpace space{60.0, 60.0, outgoing, incoming, unconstrained, unconstrained, any_length};
  const SearchResult search =
      enumerate_candidates(space, match_tempo(config, outgoing.bpm(), incoming.bpm()), config);
  // Many candidates share start times, so a scorer that reuses summaries across them is exercised
  // heavily.
  ASSERT_GT(search.candidates.size(), 500u);

  const ScoringInputs inputs{outgoing, incoming, outgoing_analysis, incoming_analysis};
  // Results come back in candidate order, which lets index k pair each cached result with its
  // direct one.
  const std::vector<ScoredCandidate> all = score_candidates(search.candidates, inputs, config);
  ASSERT_EQ(all.size(), search.candidates.size());
  for (std::size_t k = 0; k < all.size(); ++k) {
    const Candidate& candidate = search.candidates[k];
    const ScoredCandidate& cached = all[k];
    // The direct path scores the single candidate from the same inputs and config.
    const ScoredCandidate direct = score_candidate(candidate, inputs, config);
    const CompatibilityScores& a = cached.scores;
    const CompatibilityScores& b = direct.scores;
    // Exact equality, not a tolerance: the reused summaries must give bit-identical scores. The
    // candidate's starts and beats are printed on the first mismatch.
    ASSERT_TRUE(a.total == b.total && a.beat == b.beat && a.phrase == b.phrase && a.tempo == b.tempo &&
                a.spectral == b.spectral && a.loudness == b.loudness && a.energy == b.energy &&
                a.density == b.density && a.bass == b.bass && a.length == b.length)
        << candidate.outgoing_start << " " << candidate.incoming_start << " " << candidate.beats;
    ASSERT_EQ(cached.strategy, direct.strategy);
  }
}

TEST(Scoring, ChoiceTakesTheFirstStrictlyBestTotal) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The NaN and infinity cases check that the choice uses a strict greater-than from the first
  // entry.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> totals;
    std::size_t expected;
  } cases[] = {
      {{0.5f, 0.7f, 0.7f, 0.6f}, 1},  // ties keep the earlier
      {{nan, 0.2f}, 1},               // NaN is never chosen
      {{0.2f, nan, 0.3f}, 2},
      {{nan, nan}, 0},                // nothing beats the start
      {{-inf, -inf}, 0},
      {{-3.4028235e38f, -1.0f}, 1},   // the lowest float does not beat itself
      {{0.9f}, 0},
      {{}, 0},
  };
  for (const auto& c : cases) {
    // Default-constructed entries with only the total filled in, since the choice reads nothing
    // else.
    std::vector<ScoredCandidate> scored(c.totals.size());
    for (std::size_t k = 0; k < c.totals.size(); ++k) scored[k].scores.total = c.totals[k];
    // The totals are printed on failure; an empty list must still yield index 0.
    EXPECT_EQ(choose_best(scored), c.expected) << ::testing::PrintToString(c.totals);
  }
}

}  // namespace
}  // namespace segue
