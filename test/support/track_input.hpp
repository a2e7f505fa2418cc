// The job's record of one track for tests: given channels at a rate, with a
// regular grid (test/support/grids.hpp) at `bpm` over `seconds`.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "src/render_transition/job/task.hpp"
#include "test/support/grids.hpp"

namespace segue::fixtures {

inline TrackInput track_input(std::vector<Channel> channels, std::uint32_t rate, float bpm, double seconds) {
  TrackInput track;
  track.channels = std::move(channels);
  track.sample_rate = rate;
  track.bpm = bpm;
  auto [beats, downbeats] = regular_beats(bpm, seconds);
  track.beats = std::move(beats);
  track.downbeats = std::move(downbeats);
  return track;
}

}  // namespace segue::fixtures
