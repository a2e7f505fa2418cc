// Onset signals of the analysis signal, at two resolutions.
//
// FrameOnsets: per ~11.6 ms frame (512 frames at 44.1 kHz), the QM DSP
// library's complex spectral difference (what its tempo tracker expects)
// and a low-band (43 to 172 Hz) linear magnitude flux, the kick and bass
// accents bars are counted by. Frame i is centred on sample i x step, so
// value i belongs to time i x step / rate.
//
// FineOnsets: the onset strength at any instant, to a fraction of a
// millisecond, for fitting a grid. The strength at t is the level of the
// 10 ms after t over the 10 ms before t, in dB: for a hit starting at t0
// it peaks at t0 itself (the "after" window then holds the whole attack and
// the "before" window none of it), with no lag to calibrate away, which a
// frame-based detector cannot offer. Energies are exact to the sample
// (the edge sample weighted by the fraction covered): prefix sums over
// 11-sample blocks plus the few samples at each end. Interpolating within
// blocks instead smeared an attack's first samples into the window before
// it and moved the peak up to a millisecond early. FineOnsets reads the
// mono signal it was made from: that signal must outlive it.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "engine/error.hpp"

namespace segue::detection {

struct FrameOnsets {
  std::size_t step_frames = 512;
  double rate_hz = 44100.0;
  std::vector<double> complex_difference;
  std::vector<double> low_flux;

  double time_of(double frame_index) const { return frame_index * static_cast<double>(step_frames) / rate_hz; }
  std::size_t size() const { return complex_difference.size(); }
};

// Allocates the two lists, the library's per-frame buffers and an FFT plan;
// fails only when the FFT cannot be planned (EngineError::dsp).
Result<FrameOnsets> compute_frame_onsets(std::span<const float> mono, double rate_hz);

class FineOnsets {
 public:
  FineOnsets(std::span<const float> mono, double rate_hz);

  // Onset strength in dB at `time_seconds`; 0 outside the track.
  double strength(double time_seconds) const;

  // Sum of squared samples in [start_seconds, end_seconds), interpolated
  // within blocks; the parts outside the track count as silence.
  double energy(double start_seconds, double end_seconds) const;
  double rate_hz() const { return rate_hz_; }

 private:
  // Energy of the samples before `position_frames`.
  double cumulative(double position_frames) const;

  std::span<const float> mono_;

  std::vector<double> prefix_;  // prefix_[b]: energy of blocks 0..b-1
  double rate_hz_;
  double floor_ = 0.0;  // keeps silence from reading as onsets
};

}  // namespace segue::detection
