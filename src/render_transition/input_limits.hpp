// The limits renderTransition's argument conversion puts on each track.
// Host-free, so the `limits` export and tests read them without Node-API.
#pragma once

namespace segue::render_transition {

// Inputs are meant to be slices around the overlap, not whole tracks; the
// length limit also bounds the copy made on the JavaScript thread.
inline constexpr double kMaxTrackSeconds = 90.0;
inline constexpr double kMinSampleRate = 1000.0;  // Hz

}  // namespace segue::render_transition
