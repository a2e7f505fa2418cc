/*
 * Works out how many dB each track is turned down in the overlap, first measuring each track's
 * loudness over the stretch it plays there.
 */
#include "engine/planner/loudness_trim.hpp"

#include <cmath>

#include "engine/analysis/loudness.hpp"

namespace segue {

LoudnessTrims loudness_trims(float outgoing_lufs, float incoming_lufs, const PlannerConfig& config) {
  LoudnessTrims trims;
  if (!config.loudness_matching) return trims;
  const float diff = outgoing_lufs - incoming_lufs;
  const float magnitude = std::fabs(diff);
  // A NaN or infinite difference, or one within the tolerance, gives no trim. Example: outgoing at
  // -8 and incoming at -14 LUFS with the defaults give a difference of 6, so the outgoing track is
  // trimmed by -6 dB.
  if (!std::isfinite(magnitude) || !(magnitude > config.loudness_tolerance_db)) return trims;
  const float correction = std::fmin(magnitude, config.max_loudness_correction_db);
  if (diff > 0.0f) {
    trims.outgoing_db = -correction;
  } else {
    // Only a negative difference reaches here: the incoming track is louder.
    trims.incoming_db = -correction;
  }
  return trims;
}

Result<LoudnessTrims> overlap_loudness_trims(const AudioBuffer& outgoing, const AudioBuffer& incoming,
                                             const Candidate& candidate, const PlannerConfig& config) {
  // Source seconds: the overlap duration times this track's own ratio, computed in double.
  const Result<float> outgoing_lufs =
      measure_loudness(outgoing, candidate.outgoing_start,
                       static_cast<double>(candidate.outgoing_ratio) * candidate.duration);
  if (!outgoing_lufs) return std::unexpected(outgoing_lufs.error());
  const Result<float> incoming_lufs =
      measure_loudness(incoming, candidate.incoming_start,
                       static_cast<double>(candidate.incoming_ratio) * candidate.duration);
  if (!incoming_lufs) return std::unexpected(incoming_lufs.error());
  return loudness_trims(*outgoing_lufs, *incoming_lufs, config);
}

}  // namespace segue
