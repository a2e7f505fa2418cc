// analyze_track: a whole track's beat grid, bars, key, loudness and cue
// windows, from its audio alone.
//
// Input: a decoded track of 1 to 64 channels at 1000 Hz to 384 kHz, at
// least one frame and at most `kMaxTrackSeconds` long. Samples are read as
// they are; the caller replaces NaN and infinities beforehand (the addon
// reads them as silence).
//
// The grid is one constant tempo fitted to the whole track, unless the tempo
// really changes: then each steady stretch gets a grid of its own and the
// stretches are listed in `tempo_changes` (see engine/detection/grid_fit.hpp
// and tempo_changes.hpp); where those grids miss the tracker's beats (a
// ramp, drift) the tracker's beats, moved onto their onsets, stand in
// (drift_beats.hpp). Times are seconds from the first frame.
//
// Errors: EngineError::invalid_audio "track is empty", "sample rate {} Hz is
// outside 1000 to 384000", "track is {}s, beyond the 1200s an analysis
// takes"; EngineError::dsp from the resampler or the loudness meter.
//
// Threading: every call owns all of its state, so calls run in parallel;
// key detection alone is serialised inside engine/detection/key.cpp.
// Allocation: a mono copy of the track at the analysis rate (44.1 kHz, 4
// bytes a frame) dominates, about 210 MB for 20 minutes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/audio/buffer.hpp"
#include "engine/error.hpp"

namespace segue::detection {

inline constexpr double kMaxTrackSeconds = 1200.0;
inline constexpr std::uint32_t kMinSampleRate = 1000;
inline constexpr std::uint32_t kMaxSampleRate = 384000;

struct DetectionSettings {
  std::uint32_t beats_per_bar = 4;  // 2 to 12; bars are counted in these
};

// From `time_seconds` on the track plays at `bpm` (until the next change).
struct TempoChange {
  double time_seconds = 0.0;
  double bpm = 0.0;
};

struct MusicalKey {
  int tonic = 0;        // pitch class, 0 = C
  bool minor = false;
  std::string name;     // "A minor", "Db major"
  std::string camelot;  // "8A", "3B"
};

// Where the track's body starts (good for mixing in) and where it ends
// before an outro or fade (good for mixing out), both on downbeats. A track
// without downbeats (silence, no pulse) gets 0 and its duration.
struct CueWindows {
  double mix_in_seconds = 0.0;
  double mix_out_seconds = 0.0;
};

// Each 0 (no evidence) to 1 (certain).
struct Confidence {
  double tempo = 0.0;
  double beats = 0.0;
  double downbeats = 0.0;
  double key = 0.0;
};

struct TrackAnalysis {
  double bpm = 0.0;  // 0 when the track has no pulse
  std::vector<double> beats;
  std::vector<double> downbeats;
  std::uint32_t beats_per_bar = 4;
  std::optional<MusicalKey> key;  // absent for silence
  double loudness_lufs = -70.0;   // integrated; -70 for silence
  // RMS level of each bar in dBFS (floored at -120), bar i running from
  // downbeats[i] to the next downbeat (the last one bar long).
  std::vector<double> bar_energy_db;
  CueWindows cues;
  Confidence confidence;
  std::vector<TempoChange> tempo_changes;  // empty for a steady tempo
};

Result<TrackAnalysis> analyze_track(const AudioBuffer& audio, const DetectionSettings& settings = {});

}  // namespace segue::detection
