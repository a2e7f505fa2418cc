'use strict';

// Windows from an analysed track's cue windows. The engine sees a slice of
// each track and cannot know where its body starts and ends, so left alone
// it may enter a silent intro or leave inside a fade-out. For a track the
// analysis found a body for (`cues` { mixIn, mixOut }, full-track seconds,
// each on a downbeat), the overlap is kept inside it: the outgoing track is
// left between its mix-in and its mix-out, ending by the mix-out, and the
// incoming track enters from its mix-in on. A window the user gave wins, and
// a body too short for any overlap leaves the engine its own search.

const { longestConsumedSeconds } = require('./slice');
const { clockText } = require('./number-text');

function hasWindow(region) {
  return Boolean(region && (region.start || region.end));
}

/**
 * The outgoing region: overlap ends in [mixOut less the engine's outgoing
 * search, mixOut] and starts no earlier than the mix-in or where the track
 * was first heard (`enteredAt`). The start window reaches back no further
 * than the longest overlap before the end window, so both lie in the slice
 * the end window selects.
 */
function outgoingCueRegion(cues, durationSeconds, enteredAt, limits) {
  const endLatest = Math.min(cues.mixOut, durationSeconds - limits.outgoingTailMarginSeconds);
  const startFloor = Math.max(cues.mixIn, enteredAt);
  const endEarliest = Math.max(startFloor + limits.minOverlapSeconds, endLatest - limits.outgoingSearchSeconds);
  if (endEarliest > endLatest) return undefined;
  const start = [Math.max(startFloor, endEarliest - longestConsumedSeconds(limits)), endLatest - limits.minOverlapSeconds];
  return { start, end: [endEarliest, endLatest] };
}

/** The incoming region: the track enters within the engine's incoming search from its mix-in on. */
function incomingCueRegion(cues, durationSeconds, limits) {
  const latest = Math.min(cues.mixIn + limits.incomingSearchSeconds, cues.mixOut - limits.minOverlapSeconds, durationSeconds);
  if (cues.mixIn > latest) return undefined;
  return { start: [cues.mixIn, latest] };
}

function noRoomNote(track, role, cues) {
  const name = track.name || `the ${role} track`;
  return `${name}'s cue windows (mix in ${clockText(cues.mixIn)}, mix out ${clockText(cues.mixOut)}) leave no room for its ${role} overlap; the engine searched without them.`;
}

/**
 * The request with cue windows for each analysed track (`current`,
 * `next`: loaded tracks, `cues` present when analysed and wanted) the
 * request gives no window for. A track whose cue windows leave no room
 * keeps the request's windows, and `notes` hears why.
 */
function withCueWindows(request, current, next, enteredAt, limits, notes = []) {
  const chosen = { ...request };
  if (current.cues && !hasWindow(request.outgoing)) {
    const region = outgoingCueRegion(current.cues, current.channels[0].length / current.sampleRate, enteredAt, limits);
    if (region) chosen.outgoing = region;
    else notes.push(noRoomNote(current, 'outgoing', current.cues));
  }
  if (next.cues && !hasWindow(request.incoming)) {
    const region = incomingCueRegion(next.cues, next.channels[0].length / next.sampleRate, limits);
    if (region) chosen.incoming = region;
    else notes.push(noRoomNote(next, 'incoming', next.cues));
  }
  return chosen;
}

module.exports = { withCueWindows, outgoingCueRegion, incomingCueRegion };
