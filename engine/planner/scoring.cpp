/*
 * Turns each candidate into nine compatibility scores, a weighted total and a strategy, and picks
 * the best. Scoring happens in two steps: the grids and the two overlapping stretches are
 * measured, then `score_measures` turns those measures into scores. `measure_candidate` summarises
 * both stretches afresh on every call. `score_candidates` goes through a per-call
 * `CandidateScorer` instead, which keeps one map per track keyed by (start, end), so candidates
 * that share a stretch reuse its summary. `choose_best` then scans the scored list once.
 */
#include "engine/planner/scoring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "engine/analysis/phrase.hpp"
#include "engine/analysis/region_summary.hpp"
#include "engine/numeric.hpp"
#include "engine/planner/strategy.hpp"

namespace segue {
namespace {

// The mean of the band-share and the brightness agreement. Half the summed
// share differences is the share that would have to move between bands.
float spectral_score(const RegionFeatures& out, const RegionFeatures& in, const ScoringThresholds& t) {
  // Worked example: shares (0.5, 0.3, 0.2) against (0.3, 0.3, 0.4) sum to 0.4, so the distance is
  // 0.2 and the band term is 0.8. Identical shares give 0, and fully disjoint ones give 1.
  const float band_distance = (std::fabs(out.low_share - in.low_share) + std::fabs(out.mid_share - in.mid_share) +
                               std::fabs(out.high_share - in.high_share)) *
                              0.5f;
  // Brightness compared in octaves. A centroid near 0 Hz says nothing (it is
  // silence), so it scores neutrally.
  float centroid = t.neutral_centroid_score;
  if (out.centroid_hz > t.min_centroid_hz && in.centroid_hz > t.min_centroid_hz) {
    // fabs makes the score symmetric. A centroid of 2000 Hz against 1000 Hz, or 1000 against 2000,
    // is one octave and scores 1 - centroid_score_per_octave. The fmin stops the score from
    // dropping below 0.
    centroid = 1.0f - std::fmin(1.0f, std::fabs(std::log2(out.centroid_hz / in.centroid_hz)) *
                                          t.centroid_score_per_octave);
  }
  return ((1.0f - std::fmin(1.0f, band_distance)) + centroid) * 0.5f;
}

float length_score(std::uint32_t beats, std::uint32_t preferred_beats, const ScoringThresholds& t) {
  // The max with 1 keeps a zero count out of log2 and out of the divisor. With 16 preferred beats,
  // both 32 and 8 beats are one octave off and score the same.
  const float ratio = static_cast<float>(std::max<std::uint32_t>(beats, 1)) /
                      static_cast<float>(std::max<std::uint32_t>(preferred_beats, 1));
  return 1.0f - std::fmin(1.0f, std::fabs(std::log2(ratio)) * t.length_score_per_octave);
}

// The end lies on the track's own timeline, because the track consumes ratio x duration of its
// audio. Start 100 s, ratio 1.02, duration 10 s gives an end of 110.2 s.
double outgoing_end(const Candidate& c) {
  return c.outgoing_start + static_cast<double>(c.outgoing_ratio) * c.duration;
}
double incoming_end(const Candidate& c) {
  return c.incoming_start + static_cast<double>(c.incoming_ratio) * c.duration;
}

// The beat and phrase measures, which read only the grids.
void measure_grids(const Candidate& candidate, const ScoringInputs& inputs, const PlannerConfig& config,
                   CandidateMeasures& measures) {
  const PhraseWeights& phrase = config.analysis.phrase;
  const double o = candidate.outgoing_start;
  const double i = candidate.incoming_start;
  const TrackAnalysis& out = inputs.outgoing_analysis;
  const TrackAnalysis& in = inputs.incoming_analysis;
  measures.beat = (beat_proximity(inputs.outgoing_grid, o) + beat_proximity(inputs.incoming_grid, i)) * 0.5f;
  // Phrase lengths are counted in the outgoing track's bars: it sets the
  // structure the listener is following when the overlap begins.
  measures.phrase = ((downbeat_alignment(inputs.outgoing_grid, out.bars_per_phrase, o, phrase) +
                      downbeat_alignment(inputs.incoming_grid, in.bars_per_phrase, i, phrase)) *
                     0.5f) *
                        config.scoring.downbeat_share +
                    phrase_length_bonus(candidate.beats, out.beats_per_bar, out.bars_per_phrase, phrase);
}

}  // namespace

// Recomputes both summaries on every call, with no cache.
CandidateMeasures measure_candidate(const Candidate& candidate, const ScoringInputs& inputs,
                                    const PlannerConfig& config) {
  const AnalysisSettings& settings = config.analysis;
  CandidateMeasures measures;
  measure_grids(candidate, inputs, config, measures);
  measures.outgoing =
      summarize(inputs.outgoing_analysis, candidate.outgoing_start, outgoing_end(candidate), settings);
  measures.incoming =
      summarize(inputs.incoming_analysis, candidate.incoming_start, incoming_end(candidate), settings);
  return measures;
}

float tempo_score(const Candidate& candidate, const PlannerConfig& config) {
  const ScoringThresholds& t = config.scoring;
  // An unmatched tempo skips the deviation bands entirely.
  if (!candidate.tempo_matched) return t.unmatched_tempo_score;
  // The worse of the two tracks decides. Ratios 1.03 and 0.98 give a deviation of 0.03.
  const float dev = std::fmax(std::fabs(candidate.outgoing_ratio - 1.0f), std::fabs(candidate.incoming_ratio - 1.0f));
  const float pref = config.preferred_ratio_deviation;
  const float acc = config.acceptable_ratio_deviation;
  const float max = config.max_ratio_deviation;
  if (dev <= pref) return 1.0f;
  if (dev <= acc) {
    // When the band has collapsed, the division below would be by almost nothing, so a fixed score
    // is returned instead.
    if (acc - pref <= kFloatEpsilon) return t.acceptable_tempo_score;
    // Linear within the band. For example, pref 0.02, acc 0.06 and dev 0.04 give a fraction of
    // 0.5, so the score is 1 - tempo_fall x 0.5.
    return 1.0f - t.tempo_fall * clamp((dev - pref) / (acc - pref), 0.0f, 1.0f);
  }
  if (dev <= max) {
    if (max - acc <= kFloatEpsilon) return t.max_tempo_score;
    // The second band starts from the acceptable score instead of 1.0 and falls by the same
    // tempo_fall across its width.
    return t.acceptable_tempo_score - t.tempo_fall * clamp((dev - acc) / (max - acc), 0.0f, 1.0f);
  }
  return 0.0f;
}

ScoredCandidate score_measures(const Candidate& candidate, const CandidateMeasures& measures,
                               const PlannerConfig& config) {
  const RegionFeatures& out = measures.outgoing;
  const RegionFeatures& in = measures.incoming;
  const ScoringThresholds& t = config.scoring;
  CompatibilityScores s;
  s.beat = measures.beat;
  s.phrase = measures.phrase;
  s.tempo = tempo_score(candidate, config);
  s.spectral = spectral_score(out, in, t);
  // If the span were 6 dB, a 3 dB level gap would score 0.5, and any gap of 6 dB or more would
  // score 0.
  s.loudness = 1.0f - std::fmin(1.0f, std::fabs(out.level_db - in.level_db) / t.loudness_span_db);
  // A rising outgoing level or a falling incoming level fights the crossfade.
  s.energy = (1.0f / (1.0f + std::fmax(out.level_slope, 0.0f) / t.energy_slope_db_per_second) +
              1.0f / (1.0f + std::fmax(-in.level_slope, 0.0f) / t.energy_slope_db_per_second)) *
             0.5f;
  // The product is high only when both regions are busy. A silent or sparse side keeps the score
  // near 1.
  s.density = 1.0f - clamp(out.onset_density * in.onset_density * t.density_scale, 0.0f, 1.0f);
  // Only the smaller low share counts, so one bass-light side is enough for a high score. Two
  // bass-heavy regions clash and score low.
  s.bass = 1.0f - clamp(std::fmin(out.low_share, in.low_share) / t.bass_share_span, 0.0f, 1.0f);
  s.length = length_score(candidate.beats, config.preferred_beats, t);

  const ScoreWeights& w = config.weights;
  const float weighted = s.beat * w.beat + s.phrase * w.phrase + s.tempo * w.tempo + s.spectral * w.spectral +
                         s.loudness * w.loudness + s.energy * w.energy + s.density * w.density + s.bass * w.bass +
                         s.length * w.length;
  const float weight_sum =
      w.beat + w.phrase + w.tempo + w.spectral + w.loudness + w.energy + w.density + w.bass + w.length;
  s.total = weighted / weight_sum;

  // The strategy depends on the spectral score and both low shares, not on the total.
  return ScoredCandidate{
      .scores = s,
      .candidate = candidate,
      .strategy = choose_strategy(candidate, s.spectral, out.low_share, in.low_share, config),
  };
}

ScoredCandidate score_candidate(const Candidate& candidate, const ScoringInputs& inputs, const PlannerConfig& config) {
  return score_measures(candidate, measure_candidate(candidate, inputs, config), config);
}

namespace {

// Memoises region summaries by stretch for the candidates of one call. It
// refers to the caller's inputs and configuration; one call, one thread.
class CandidateScorer {
 public:
  // Only references are held, so the inputs and configuration must outlive the scorer.
  // score_candidates guarantees this by keeping it local.
  CandidateScorer(const ScoringInputs& inputs, const PlannerConfig& config) : inputs_(inputs), config_(config) {}

  // Follows the same steps as measure_candidate, but the region summaries come through the
  // per-track caches.
  ScoredCandidate score(const Candidate& candidate) {
    CandidateMeasures measures;
    measure_grids(candidate, inputs_, config_, measures);
    measures.outgoing =
        summary(outgoing_, inputs_.outgoing_analysis, candidate.outgoing_start, outgoing_end(candidate));
    measures.incoming =
        summary(incoming_, inputs_.incoming_analysis, candidate.incoming_start, incoming_end(candidate));
    return score_measures(candidate, measures, config_);
  }

 private:
  using Stretch = std::pair<double, double>;  // start and end seconds

  const RegionFeatures& summary(std::map<Stretch, RegionFeatures>& cache, const TrackAnalysis& analysis,
                                double start, double end) {
    const AnalysisSettings& settings = config_.analysis;
    // A NaN bound would break the map's ordering, since NaN compares false against every key. Such
    // stretches are therefore summarised fresh each time. The result is overwritten by the next
    // such call, so score copies it at once.
    if (std::isnan(start) || std::isnan(end)) {
      uncached_ = summarize(analysis, start, end, settings);
      return uncached_;
    }
    // Keys match only on exactly equal doubles. Candidates sharing a start and an overlap length,
    // with the call's single ratio, produce identical bounds and hit the same entry.
    const auto [it, inserted] = cache.try_emplace(Stretch{start, end});
    if (inserted) it->second = summarize(analysis, start, end, settings);
    // References into a std::map stay valid when later stretches are inserted.
    return it->second;
  }

  const ScoringInputs& inputs_;
  const PlannerConfig& config_;
  // Each track has its own map, because equal seconds on the two tracks refer to different audio.
  std::map<Stretch, RegionFeatures> outgoing_;
  std::map<Stretch, RegionFeatures> incoming_;
  RegionFeatures uncached_;  // for bounds that cannot be ordered (NaN)
};

}  // namespace

std::vector<ScoredCandidate> score_candidates(std::span<const Candidate> candidates, const ScoringInputs& inputs,
                                              const PlannerConfig& config) {
  // The caches live only for this call and are dropped on return.
  CandidateScorer scorer(inputs, config);
  std::vector<ScoredCandidate> scored;
  scored.reserve(candidates.size());
  for (const Candidate& candidate : candidates) scored.push_back(scorer.score(candidate));
  return scored;
}

std::size_t choose_best(std::span<const ScoredCandidate> scored) {
  std::size_t best = 0;
  float best_total = -std::numeric_limits<float>::max();
  for (std::size_t k = 0; k < scored.size(); ++k) {
    if (scored[k].scores.total > best_total) {
      best_total = scored[k].scores.total;
      best = k;
    }
  }
  return best;
}

}  // namespace segue
