#include "engine/detection/beat_tracker.hpp"

#include <algorithm>

#include <dsp/tempotracking/TempoTrackV2.h>

namespace segue::detection {
namespace {

// The tracker's analysis windows span 6 s; below that it has nothing to go on.
constexpr std::size_t kMinFrames = 520;

}  // namespace

TrackedBeats track_beats(const FrameOnsets& onsets, std::optional<double> hint_bpm) {
  TrackedBeats tracked;
  if (onsets.size() < kMinFrames) return tracked;
  TempoTrackV2 tracker(static_cast<float>(onsets.rate_hz), onsets.step_frames);
  // The tracker writes the periods in place: the list must already hold one
  // entry per onset frame.
  std::vector<double> periods(onsets.size(), 0.0);
  std::vector<double> tempi;
  tracker.calculateBeatPeriod(onsets.complex_difference, periods, tempi, hint_bpm.value_or(120.0), false);
  std::vector<double> beat_frames;
  tracker.calculateBeats(onsets.complex_difference, periods, beat_frames);
  tracked.times_seconds.reserve(beat_frames.size());
  for (double frame : beat_frames) tracked.times_seconds.push_back(onsets.time_of(frame));
  std::sort(tracked.times_seconds.begin(), tracked.times_seconds.end());
  std::vector<double> positive;
  for (double period : periods) {
    if (period > 0.0) positive.push_back(period);
  }
  if (!positive.empty()) {
    auto middle = positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2);
    std::nth_element(positive.begin(), middle, positive.end());
    tracked.median_bpm = 60.0 / onsets.time_of(*middle);
  }
  return tracked;
}

}  // namespace segue::detection
