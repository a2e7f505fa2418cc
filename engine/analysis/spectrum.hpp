// SpectralAnalyzer: window-by-window level, three-band spectrum, centroid
// and flux over a span of a track.
//
// Analysis windows are `window_size` samples (2048 by default) every
// `hop_size` (512) of the span's mono mixdown. Per window: `time` is the
// window's centre in seconds on the track's timeline; `rms` the level of the
// unwindowed mono samples (linear, 1 = full scale); `low`, `mid`, `high`
// sums of the Hann-windowed spectrum's unnormalised bin magnitudes below the
// low split, between the splits and from the high split up; `centroid_hz`
// the magnitude-weighted mean bin frequency (0 for a silent window); `flux`
// the mean positive magnitude change against the previous window of the
// same call (the first window compares against silence).
//
// Built once per job from the analysis settings and used for both tracks.
// Owns the periodic Hann window, the FFT plan and every work buffer; the
// constructor makes them, and `windows` allocates nothing per window except
// the returned list, which it reserves up front (its mono work buffer grows
// once to one group of windows, (8 - 1) x hop + window size samples, and
// keeps that capacity).
//
// Settings that cannot be windowed (a hop or window size of 0, a window size
// FFTW cannot plan) give an analyser that yields no windows.
//
// Threading: one analyser belongs to one job on one thread. Analysers of
// different jobs may be built, used and destroyed on different threads at
// the same time (FFTW's planner is made thread-safe by the FFT wrapper).
#pragma once

#include <memory>
#include <vector>

#include "engine/audio/buffer.hpp"
#include "engine/types/analysis.hpp"
#include "engine/types/analysis_settings.hpp"

namespace segue {

class SpectralAnalyzer {
 public:
  explicit SpectralAnalyzer(const AnalysisSettings& settings);
  ~SpectralAnalyzer();
  SpectralAnalyzer(SpectralAnalyzer&&) noexcept;
  SpectralAnalyzer& operator=(SpectralAnalyzer&&) noexcept;

  // Windows over [span_start, span_start + span_length) seconds of `audio`,
  // both rounded to whole frames (halves away from zero) and clamped to the
  // track; a negative or NaN start reads as 0, a negative or NaN length as
  // 0. Fewer frames than one window give no windows, as does a moved-from
  // analyser. Non-finite samples are read as silence. Never fails; windows
  // come in increasing `time`.
  std::vector<WindowFeatures> windows(const AudioBuffer& audio, double span_start, double span_length,
                                      float low_split_hz, float high_split_hz);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace segue
