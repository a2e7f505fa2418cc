'use strict';

// One transition of a mix: the engine plans and renders it on slices of the
// two tracks (see slice.js), and its plan is moved back onto the full
// tracks, with the frames where the mix leaves the outgoing track and
// rejoins the incoming one.

const { UsageError, RejectionError } = require('./errors');
const { fixedText } = require('./number-text');
const {
  overlapFrames,
  outgoingSliceRange,
  incomingSliceRange,
  sliceTrack,
  engineConstraint,
  sliceDuckCurve,
  mapResultToTracks,
  longestConsumedSeconds,
} = require('./slice');
const { overlapParts, negated } = require('./overlap-parts');
const { withCueWindows } = require('./cue-windows');
const { roleTempo } = require('./role-tempo');

/**
 * The outgoing region for a track that entered the mix at `enteredAt`
 * seconds: the engine must not leave the track before the previous
 * transition has finished bringing it in. A start window of the user's is
 * narrowed to begin there. Otherwise a start window from `enteredAt` on is
 * set where the engine would search earlier: with an end window (which lets
 * it start anywhere that end can be reached from) or where its default
 * search, the last `limits.outgoingSearchSeconds`, reaches back before it.
 */
function outgoingRegion(user = {}, enteredAt, duration, index, limits) {
  const region = { ...user };
  if (enteredAt <= 0) return region;
  // The shortest overlap, at the fastest stretch, and the tail the engine leaves after it.
  const room = limits.minOverlapSeconds * (1 - limits.maxTempoRatioDeviation) + limits.outgoingTailMarginSeconds;
  if (enteredAt + room > duration) {
    throw new RejectionError(
      `transition ${index + 1}: the track is heard only from ${fixedText(enteredAt, 2)}s (where the previous transition left it) to its end at ${fixedText(duration, 2)}s, no room for an overlap; give the previous transition an earlier incoming window`,
    );
  }
  if (region.start) {
    const earliest = Math.max(region.start[0], enteredAt);
    if (earliest > region.start[1]) {
      throw new RejectionError(
        `transition ${index + 1}: its outgoing start window ends at ${region.start[1]}s, before the track is heard from ${fixedText(enteredAt, 2)}s on (after the previous transition)`,
      );
    }
    region.start = [earliest, region.start[1]];
  } else if (region.end || enteredAt > duration - limits.outgoingSearchSeconds) {
    region.start = [enteredAt, duration];
  }
  return region;
}

function describeEngineThrow(error, pair) {
  // The binding throws synchronously about the audio handed to it; the
  // tracks were checked against the engine's limits beforehand, so this is
  // a case those checks do not know, still about the user's input.
  if (error && typeof error.code === 'string') return new UsageError(`${pair}: ${error.message}`);
  return error;
}

/** "12.00s to 102.00s of the outgoing track" for each track the engine saw only part of. */
function slicesNote(outSlice, inSlice) {
  const seen = [];
  for (const [slice, role] of [[outSlice, 'outgoing'], [inSlice, 'incoming']]) {
    if (slice.whole) continue;
    seen.push(`${fixedText(slice.offset, 2)}s to ${fixedText(slice.offset + slice.duration, 2)}s of the ${role} track`);
  }
  return seen.length === 0 ? '' : ` (the engine was given ${seen.join(' and ')}; the times it quotes count from there)`;
}

/**
 * The render with the incoming track negated, started beside the main one
 * (the engine renders on worker threads, so the two overlap in time);
 * resolves with null where it fails, since the report can go without it.
 */
function startFlippedRender(engine, outgoing, incoming, options) {
  try {
    return engine.renderTransition(outgoing, negated(incoming), options).catch(() => null);
  } catch {
    return Promise.resolve(null);
  }
}

/**
 * The incoming region of a track the mix goes on to leave in the next
 * transition: the overlap must end early enough for that one to fit after
 * it, or a short track is entered so late (say in its outro) that nothing
 * is left to leave it by. Only set where the search would reach that far,
 * so longer tracks are searched as before.
 */
function leavingRoom(region, durationSeconds, limits) {
  const room = limits.minOverlapSeconds * (1 + limits.maxTempoRatioDeviation) + limits.outgoingTailMarginSeconds;
  const latestEnd = durationSeconds - room;
  const longest = longestConsumedSeconds(limits);
  const reach = region.start ? region.start[1] + longest : limits.incomingSearchSeconds + longest;
  if (region.end || reach <= latestEnd || latestEnd <= 0) return region;
  return { ...region, end: [region.start ? region.start[0] : 0, latestEnd] };
}

/**
 * Plans and renders the transition from `current` to `next` (decoded
 * tracks), the outgoing track having entered the mix at `enteredAtFrame`;
 * `continues` when the mix leaves `next` in a later transition.
 * Returns { result (plan in full-track seconds, summary as the engine wrote
 * it), overlap { channels, sampleRate }, headEndFrame (the outgoing track is
 * played up to here), resumeFrame (the incoming track is played from here),
 * slices { outgoing, incoming } (each { start, end, whole }: the seconds of
 * the full track the engine was given), bpms { outgoing, incoming } (the
 * tempos the engine was given: where a track's tempo changes, the one where
 * its overlap lies, see role-tempo.js), notes (sentences on what the tools
 * chose for the user: tempos, cue windows set aside) }. With `separate`, the
 * overlap also holds `parts` { outgoing, incoming }, each track's share of it
 * (overlap-parts.js), or null if they could not be told apart. A transition
 * the engine turns down is a RejectionError quoting the engine's reason
 * unchanged. Cue windows the engine finds no transition in are set aside
 * and the search made again without them.
 */
async function renderPair(job) {
  const { current, next, request: given = {}, enteredAtFrame, engine } = job;
  const notes = [];
  const cued = withCueWindows(given, current, next, enteredAtFrame / current.sampleRate, engine.limits, notes);
  if (cued.outgoing === given.outgoing && cued.incoming === given.incoming) return renderWindows(job, given, notes);
  try {
    return await renderWindows(job, cued, [...notes]);
  } catch (error) {
    if (!(error instanceof RejectionError)) throw error;
    notes.push(`No transition fits the cue windows (${error.message}); mixed without them, where the engine chose.`);
    return renderWindows(job, given, notes);
  }
}

async function renderWindows(job, request, notes) {
  const { current, next, enteredAtFrame, index, pair, diagnostics, engine, separate = false, continues = false } = job;
  const { limits } = engine;
  const outFrames = current.channels[0].length;
  const inFrames = next.channels[0].length;
  const outDuration = outFrames / current.sampleRate;
  const enteredAt = enteredAtFrame / current.sampleRate;
  const outTempo = roleTempo(current, 'outgoing', outgoingRegion(request.outgoing, enteredAt, outDuration, index, limits), limits);
  const inWindows = request.incoming || {};
  // An incoming window of the user's is theirs to place, room or not; the next transition says so if not.
  const userPlaced = Boolean(job.request && job.request.incoming);
  const roomy = continues && !userPlaced ? leavingRoom(inWindows, inFrames / next.sampleRate, limits) : inWindows;
  const inTempo = roleTempo(next, 'incoming', roomy, limits);
  for (const note of [outTempo.note, inTempo.note]) if (note) notes.push(note);
  const outRegion = outTempo.region;
  const inRegion = inTempo.region;

  const outSlice = sliceTrack({ ...current, bpm: outTempo.bpm }, outgoingSliceRange(outFrames, current.sampleRate, outRegion, limits));
  const inSlice = sliceTrack({ ...next, bpm: inTempo.bpm }, incomingSliceRange(inFrames, next.sampleRate, inRegion, limits));
  const options = {
    outgoing: engineConstraint(outRegion, outSlice.offset),
    incoming: engineConstraint(inRegion, inSlice.offset),
    diagnostics,
  };
  if (request.beatLengths && request.beatLengths.length > 0) options.beatLengths = request.beatLengths;
  if (request.duckCurve) {
    options.duckCurve = sliceDuckCurve(request.duckCurve, outDuration, outSlice.offset, outSlice.offset + outSlice.duration);
  }

  let raw;
  let flipped = null;
  try {
    const rendering = engine.renderTransition(outSlice.source, inSlice.source, options);
    if (separate) flipped = startFlippedRender(engine, outSlice.source, inSlice.source, options);
    raw = await rendering;
  } catch (error) {
    throw describeEngineThrow(error, pair);
  }
  if (!raw.rendered) throw new RejectionError(`${pair}: ${raw.rejected}${slicesNote(outSlice, inSlice)}`);
  const result = mapResultToTracks(raw, outSlice.offset, inSlice.offset);
  const second = flipped && (await flipped);
  const parts = second ? overlapParts(raw, second, limits.peakCeilingDb) : null;

  // The seams of the mix are the frames the engine cut from each track, so
  // nothing is doubled or skipped.
  const headEndFrame = outSlice.startFrame + overlapFrames(raw.outgoingStart, raw.outgoingResume, current.sampleRate).startFrame;
  const resumeFrame = Math.min(inFrames, inSlice.startFrame + overlapFrames(raw.incomingStart, raw.incomingResume, next.sampleRate).endFrame);
  if (headEndFrame < enteredAtFrame) {
    throw new Error(`${pair}: the engine left the track at ${result.outgoingStart}s, before it was heard`);
  }
  const span = (slice) => ({ start: slice.offset, end: slice.offset + slice.duration, whole: slice.whole });
  return {
    result,
    overlap: { channels: raw.channels, sampleRate: raw.sampleRate, parts },
    headEndFrame,
    resumeFrame,
    slices: { outgoing: span(outSlice), incoming: span(inSlice) },
    bpms: { outgoing: outTempo.bpm, incoming: inTempo.bpm },
    notes,
  };
}

module.exports = { renderPair, outgoingRegion };
