#include "engine/detection/track_analysis.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/analysis/loudness.hpp"
#include "engine/detection/analysis_signal.hpp"
#include "engine/detection/beat_tracker.hpp"
#include "engine/detection/cues.hpp"
#include "engine/detection/downbeats.hpp"
#include "engine/detection/drift_beats.hpp"
#include "engine/detection/grid_fit.hpp"
#include "engine/detection/key.hpp"
#include "engine/detection/onset_signal.hpp"
#include "engine/detection/pulse_clarity.hpp"
#include "engine/detection/tempo_changes.hpp"
#include "engine/detection/tempo_steps.hpp"
#include "engine/number_text.hpp"

namespace segue::detection {
namespace {

// Band-limited material (a low sample rate) smears attacks, and the fitted
// phase with them, by a few milliseconds.
constexpr double kStartSlackSeconds = 0.010;
constexpr double kPiecewiseGainDb = 1.0;
constexpr double kSameTempo = 0.005;
// Below this mean square (-90 dBFS) a track is silence: no pulse, no key.
constexpr double kSilentMeanSquare = 1e-9;

Status check_input(const AudioBuffer& audio, const DetectionSettings& settings) {
  if (audio.frame_count() == 0) return std::unexpected(EngineError::invalid_audio("track is empty"));
  if (audio.sample_rate() < kMinSampleRate || audio.sample_rate() > kMaxSampleRate) {
    return std::unexpected(EngineError::invalid_audio("sample rate " + std::to_string(audio.sample_rate()) +
                                                      " Hz is outside 1000 to 384000"));
  }
  if (audio.duration_seconds() > kMaxTrackSeconds) {
    return std::unexpected(EngineError::invalid_audio("track is " + fixed_text(audio.duration_seconds(), 1) +
                                                      "s, beyond the 1200s an analysis takes"));
  }
  if (settings.beats_per_bar < 2 || settings.beats_per_bar > 12) {
    return std::unexpected(EngineError::unsupported_configuration(
        "beats per bar must be 2 to 12, got " + std::to_string(settings.beats_per_bar)));
  }
  return {};
}

struct GridResult {
  std::vector<double> beats;
  std::vector<TempoChange> changes;
  double bpm = 0.0;
  double tempo_confidence = 0.0;
  // With changes: the stretches, the octave they were fitted in.
  std::vector<TempoStretch> stretches;
  double reference_bpm = 0.0;
  // The change was read from the onsets, the tracker's beats not showing
  // it: they are no guide to the tempo there.
  bool step_from_onsets = false;
};

// One stretch's grid from the tracker's beats inside it, in the octave
// nearest `reference_bpm` when one is given, and the share of those beats
// on it.
std::optional<std::pair<Grid, double>> fit_stretch(const TrackedBeats& tracked, const FrameOnsets& onsets,
                                                   const FineOnsets& fine, double start_seconds, double end_seconds,
                                                   std::optional<double> reference_bpm = std::nullopt) {
  std::vector<double> inside;
  for (double beat : tracked.times_seconds) {
    if (beat >= start_seconds && beat < end_seconds) inside.push_back(beat);
  }
  const auto fit = fit_tracked_beats(inside);
  if (!fit) return std::nullopt;
  const Grid on_beat = on_beat_phase(fit->grid, onsets, start_seconds, end_seconds);
  Grid grid = reference_bpm ? match_octave(on_beat, *reference_bpm, onsets, start_seconds, end_seconds)
                            : choose_octave(on_beat, onsets, start_seconds, end_seconds);
  return std::pair{refine_grid(grid, fine, start_seconds, end_seconds), fit->inlier_share};
}

// The grid's beats in the stretch; at the start of the track, a beat a
// hair before the first frame is the track's first beat.
std::vector<double> stretch_beats(const Grid& grid, double start_seconds, double end_seconds) {
  if (start_seconds > 0.0) return grid_beats(grid, start_seconds, end_seconds);
  std::vector<double> beats = grid_beats(grid, -kStartSlackSeconds, end_seconds);
  if (!beats.empty() && beats.front() < 0.0) beats.front() = 0.0;
  return beats;
}

double mean_strength(const FineOnsets& fine, std::span<const double> beats) {
  double sum = 0.0;
  for (double beat : beats) sum += fine.strength(beat);
  return beats.empty() ? 0.0 : sum / static_cast<double>(beats.size());
}

// One grid for the whole track, unless the tracker's beats fall into
// stretches of different tempo and a grid per stretch lines up with the
// onsets clearly better (kPiecewiseGainDb more onset strength per beat): a
// tracker that merely slipped in a break yields stretches whose grids are
// the whole track's grid again, and no gain.
GridResult fit_tracker_grids(const TrackedBeats& tracked, const FrameOnsets& onsets, const FineOnsets& fine,
                     double duration_seconds) {
  GridResult whole;
  if (auto fitted = fit_stretch(tracked, onsets, fine, 0.0, duration_seconds)) {
    whole.beats = stretch_beats(fitted->first, 0.0, duration_seconds);
    whole.bpm = fitted->first.bpm();
    whole.tempo_confidence = fitted->second;
  }
  const std::vector<TempoStretch> stretches = split_tempo(tracked.times_seconds, duration_seconds);
  if (stretches.size() < 2) return whole;

  GridResult pieces;
  double previous_bpm = 0.0;
  double longest = 0.0;
  double weighted_share = 0.0;
  // The octave is chosen on the longest stretch alone (the whole track's
  // grid, out of step in half of it, blurs the accents the choice rests on)
  // and the other stretches follow it.
  const auto longest_stretch = std::max_element(stretches.begin(), stretches.end(), [](const auto& a, const auto& b) {
    return a.end_seconds - a.start_seconds < b.end_seconds - b.start_seconds;
  });
  const auto reference =
      fit_stretch(tracked, onsets, fine, longest_stretch->start_seconds, longest_stretch->end_seconds);
  if (!reference) return whole;
  for (std::size_t s = 0; s < stretches.size(); ++s) {
    const TempoStretch& stretch = stretches[s];
    const auto fitted = fit_stretch(tracked, onsets, fine, stretch.start_seconds, stretch.end_seconds,
                                    reference->first.bpm());
    if (!fitted) return whole;
    const Grid& grid = fitted->first;
    const std::vector<double> beats = stretch_beats(grid, stretch.start_seconds, stretch.end_seconds);
    pieces.beats.insert(pieces.beats.end(), beats.begin(), beats.end());
    pieces.stretches.push_back(stretch);
    const double length = stretch.end_seconds - stretch.start_seconds;
    weighted_share += fitted->second * length;
    if (length > longest) {
      longest = length;
      pieces.bpm = grid.bpm();
    }
    if (s > 0) {
      // Neighbours whose grids agree on the tempo are one stretch the
      // tracker wandered in, not a change.
      if (std::abs(grid.bpm() / previous_bpm - 1.0) < kSameTempo) return whole;
      pieces.changes.push_back({stretch.start_seconds, grid.bpm()});
    }
    previous_bpm = grid.bpm();
  }
  pieces.tempo_confidence = duration_seconds > 0.0 ? weighted_share / duration_seconds : 0.0;
  pieces.reference_bpm = reference->first.bpm();
  if (whole.beats.empty() || mean_strength(fine, pieces.beats) >= mean_strength(fine, whole.beats) + kPiecewiseGainDb) {
    return pieces;
  }
  return whole;
}

// The grids from the tracker's stretches, unless a step in tempo the onsets
// show lines up with them clearly better: the tracker may smooth a step
// away or place it beats off.
GridResult fit_grids(const TrackedBeats& tracked, const FrameOnsets& onsets, const FineOnsets& fine,
                     double duration_seconds) {
  GridResult grids = fit_tracker_grids(tracked, onsets, fine, duration_seconds);
  if (grids.bpm <= 0.0 || grids.beats.empty()) return grids;
  // Against one grid for the whole track, a step must gain what the
  // tracker's stretches must; against the stretches' grids, it need only
  // line up better.
  const double gain_db = grids.changes.empty() ? kPiecewiseGainDb : 0.0;
  const auto step = find_tempo_step(fine, onsets, 60.0 / grids.bpm, grids.beats, duration_seconds, gain_db);
  if (!step) return grids;
  GridResult stepped;
  stepped.beats = stretch_beats(step->before, 0.0, step->at_seconds);
  const std::vector<double> after = grid_beats(step->after, step->at_seconds, duration_seconds);
  stepped.beats.insert(stepped.beats.end(), after.begin(), after.end());
  stepped.changes.push_back({step->at_seconds, step->after.bpm()});
  stepped.bpm = step->at_seconds >= 0.5 * duration_seconds ? step->before.bpm() : step->after.bpm();
  stepped.tempo_confidence = grids.tempo_confidence;
  stepped.step_from_onsets = true;
  return stepped;
}

// The longest part of [start, end) clear of every region.
std::pair<double, double> clear_part(double start_seconds, double end_seconds, std::span<const DriftRegion> regions) {
  std::pair<double, double> best{start_seconds, start_seconds};
  double from = start_seconds;
  auto consider = [&](double to) {
    if (to - from > best.second - best.first) best = {from, to};
  };
  for (const DriftRegion& region : regions) {
    if (region.last_seconds < from || region.first_seconds >= end_seconds) continue;
    consider(std::min(end_seconds, region.first_seconds));
    from = std::max(from, region.last_seconds);
  }
  consider(end_seconds);
  return best;
}

// The stretches' grids again, each fitted only where its music is steady
// (clear of the drift regions): a ramp inside a stretch pulls a constant
// grid off the steady beats around it. A stretch with too little clear
// music keeps the beats it had.
std::vector<double> refit_clear(const GridResult& grids, std::span<const DriftRegion> regions,
                                const TrackedBeats& tracked, const FrameOnsets& onsets, const FineOnsets& fine) {
  std::vector<double> beats;
  for (const TempoStretch& stretch : grids.stretches) {
    const auto [from, to] = clear_part(stretch.start_seconds, stretch.end_seconds, regions);
    const auto fitted = fit_stretch(tracked, onsets, fine, from, to, grids.reference_bpm);
    if (fitted) {
      const std::vector<double> part = stretch_beats(fitted->first, stretch.start_seconds, stretch.end_seconds);
      beats.insert(beats.end(), part.begin(), part.end());
    } else {
      for (double beat : grids.beats) {
        if (beat >= stretch.start_seconds && beat < stretch.end_seconds) beats.push_back(beat);
      }
    }
  }
  return beats;
}

// Where the stretches' grids miss the tracker: the regions, found again
// after each refit (a grid fitted on steady music alone misses a ramp by
// more), at most three times.
std::vector<double> follow_tempo(const GridResult& grids, const TrackedBeats& tracked, const FrameOnsets& onsets,
                                 const FineOnsets& fine) {
  std::vector<double> beats = grids.beats;
  std::vector<DriftRegion> regions = find_drift(beats, tracked.times_seconds);
  for (int round = 0; round < 3 && !regions.empty(); ++round) {
    beats = refit_clear(grids, regions, tracked, onsets, fine);
    std::vector<DriftRegion> again = find_drift(beats, tracked.times_seconds);
    if (again == regions) break;
    regions = std::move(again);
  }
  return follow_drift(beats, tracked.times_seconds, regions, fine);
}

}  // namespace

Result<TrackAnalysis> analyze_track(const AudioBuffer& audio, const DetectionSettings& settings) {
  if (Status valid = check_input(audio, settings); !valid) return std::unexpected(valid.error());
  auto signal = make_analysis_signal(audio);
  if (!signal) return std::unexpected(signal.error());
  const std::span<const float> mono = signal->mono;
  const double duration = audio.duration_seconds();
  const double rate = static_cast<double>(kAnalysisRate);

  TrackAnalysis analysis;
  analysis.beats_per_bar = settings.beats_per_bar;
  double mean_square = 0.0;
  for (float sample : mono) mean_square += static_cast<double>(sample) * sample;
  mean_square /= static_cast<double>(std::max<std::size_t>(1, mono.size()));
  if (!(mean_square >= kSilentMeanSquare)) {
    analysis.cues = CueWindows{0.0, duration};
    return analysis;
  }
  auto computed = compute_frame_onsets(mono, rate);
  if (!computed) return std::unexpected(computed.error());
  const FrameOnsets& onsets = *computed;
  const FineOnsets fine(mono, rate);
  const TrackedBeats tracked = track_beats(onsets, std::nullopt);

  GridResult grids = fit_grids(tracked, onsets, fine, duration);
  analysis.bpm = grids.bpm;
  // Only where the tempo changes: on a steady track the tracker's beats
  // off the grid are its slips in breaks, not the music's.
  analysis.beats = grids.changes.empty() || grids.step_from_onsets ? std::move(grids.beats)
                                                                    : follow_tempo(grids, tracked, onsets, fine);
  analysis.tempo_changes = std::move(grids.changes);
  analysis.confidence.tempo = grids.tempo_confidence;

  analysis.confidence.beats = pulse_clarity(fine, analysis.beats, duration);

  const DownbeatPhase phase = find_downbeat_phase(mono, onsets, fine, analysis.beats, settings.beats_per_bar);
  for (std::size_t k = phase.first_downbeat_index; k < analysis.beats.size(); k += settings.beats_per_bar) {
    analysis.downbeats.push_back(analysis.beats[k]);
  }
  analysis.confidence.downbeats = phase.confidence;

  analysis.bar_energy_db = bar_levels_db(fine, analysis.downbeats, duration);
  analysis.cues = find_cues(analysis.bar_energy_db, analysis.downbeats, duration);

  if (auto key = estimate_key(mono, static_cast<int>(kAnalysisRate))) {
    analysis.key = key->key;
    analysis.confidence.key = key->confidence;
  }

  auto loudness = measure_loudness(audio, 0.0, duration);
  if (!loudness) return std::unexpected(loudness.error());
  analysis.loudness_lufs = static_cast<double>(*loudness);
  return analysis;
}

}  // namespace segue::detection
