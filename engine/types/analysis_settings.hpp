// The analysis stage's settings and their defaults. The planner's
// configuration carries them (PlannerConfig::analysis); the record lives
// here so that the analysis stage reads it without depending on the planner.
#pragma once

#include <cstdint>

namespace segue {

// How the metric model (engine/analysis/phrase.hpp) scores a position and
// an overlap length against the phrase structure.
struct PhraseWeights {
  float first_bar = 1.0f;           // a downbeat that begins a phrase
  float middle_bar = 0.7f;          // the middle bar of an even phrase
  float other_bar = 0.4f;           // any other bar
  float without_downbeats = 0.5f;   // alignment of a grid that has no downbeats
  float whole_phrases_bonus = 0.3f;  // an overlap of a whole number of phrases
  float partial_phrase_bonus = 0.12f;
};

struct AnalysisSettings {
  std::uint64_t window_size = 2048;  // mono samples per analysis window
  std::uint64_t hop_size = 512;      // mono samples between window starts
  float low_split_hz = 200.0f;
  float high_split_hz = 2000.0f;
  // Standard deviations above the mean flux that count as an onset.
  float onset_sensitivity = 1.5f;
  std::uint32_t bars_per_phrase = 4;  // 0 counts as 1
  // Beats per bar when the downbeats cannot tell, and the longest bar, in
  // beats, that a downbeat interval is believed to be.
  std::uint32_t default_beats_per_bar = 4;
  double max_beats_per_bar = 16.0;
  // A window rms (linear, 1 = full scale) at or below this is silence: a
  // region of it reads the empty region's level, and its level in the slope
  // fit is `slope_floor_db`, so one quiet window cannot drag the fit towards
  // minus infinity.
  float silence_rms = 1e-9f;
  float slope_floor_db = -90.0f;
  PhraseWeights phrase;
};

}  // namespace segue
