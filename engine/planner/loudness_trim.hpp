// Loudness matching: how far each track is turned down in the overlap so
// that the louder one does not jump out.
//
// Levels are 32-bit LUFS and dB. Pure functions of their arguments; no state
// is kept between calls.
#pragma once

#include "engine/audio/buffer.hpp"
#include "engine/error.hpp"
#include "engine/planner/candidate.hpp"
#include "engine/planner/config.hpp"

namespace segue {

// Loudness corrections in dB (0 or negative). With loudness matching on and
// the readings more than `loudness_tolerance_db` apart (and the difference
// finite), the louder track is turned down by the difference, at most
// `max_loudness_correction_db`; the quieter one is never raised.
struct LoudnessTrims {
  float outgoing_db = 0.0f;
  float incoming_db = 0.0f;
};
LoudnessTrims loudness_trims(float outgoing_lufs, float incoming_lufs, const PlannerConfig& config);

// The trims for `candidate`: measures the loudness of the stretch each track
// plays in the overlap (from its start, its own ratio x the duration in
// source seconds), outgoing first, then applies `loudness_trims`. An
// outgoing failure is returned without measuring the incoming track; errors
// are the loudness meter's ("loudness meter: ...").
Result<LoudnessTrims> overlap_loudness_trims(const AudioBuffer& outgoing, const AudioBuffer& incoming,
                                             const Candidate& candidate, const PlannerConfig& config);

}  // namespace segue
