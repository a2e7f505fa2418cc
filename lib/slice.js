'use strict';

// The engine takes at most `limits.maxTrackSeconds` of each track: slices
// around the overlap, not whole tracks. This module picks those slices,
// shifts beat times and the caller's windows onto them, and maps the
// engine's plan back onto the full tracks' timelines. `limits` is the
// addon's own export (see engine.js).

// Rounding slack kept around a window, so that a start on its very edge
// does not fall a frame outside the slice.
const SLACK_SECONDS = 0.5;

function limitFrames(sampleRate, limits) {
  return Math.floor(limits.maxTrackSeconds * sampleRate);
}

/** Track seconds the longest overlap can consume: the longest overlap at the fastest tempo ratio. */
function longestConsumedSeconds(limits) {
  return limits.maxOverlapSeconds * (1 + limits.maxTempoRatioDeviation);
}

/**
 * Frames [startFrame, endFrame) of the outgoing track to hand to the engine.
 * Without windows that is the end of the track, which holds what the engine
 * searches by default (its last `outgoingSearchSeconds`). With windows
 * (seconds on the full track) the slice ends just past the latest point the
 * windows allow: the end window's end, or the start window's end followed by
 * the longest overlap, plus the audio the engine leaves after the overlap.
 */
function outgoingSliceRange(frames, sampleRate, region, limits) {
  const limit = limitFrames(sampleRate, limits);
  if (frames <= limit) return { startFrame: 0, endFrame: frames };
  const margin = limits.outgoingTailMarginSeconds + SLACK_SECONDS;
  let needEnd = frames / sampleRate;
  if (region.end) needEnd = Math.min(needEnd, region.end[1] + margin);
  else if (region.start) needEnd = Math.min(needEnd, region.start[1] + longestConsumedSeconds(limits) + margin);
  const endFrame = Math.min(frames, Math.max(limit, Math.ceil(needEnd * sampleRate)));
  return { startFrame: endFrame - limit, endFrame };
}

/**
 * Frames of the incoming track to hand to the engine: its beginning, or,
 * with windows, a slice from just before the earliest point they allow (the
 * start window's start, or the end window's start less the longest overlap).
 */
function incomingSliceRange(frames, sampleRate, region, limits) {
  const limit = limitFrames(sampleRate, limits);
  if (frames <= limit) return { startFrame: 0, endFrame: frames };
  let needStart = 0;
  if (region.start) needStart = region.start[0];
  else if (region.end) needStart = region.end[0] - longestConsumedSeconds(limits);
  const startFrame = Math.min(frames - limit, Math.max(0, Math.floor((needStart - SLACK_SECONDS) * sampleRate)));
  return { startFrame, endFrame: startFrame + limit };
}

/**
 * The frames of a track the engine cut for an overlap that starts at
 * `startSeconds` and leaves the track at `resumeSeconds` (both on the
 * engine's timeline): it rounds the start and the length to frames
 * separately, so the end is not round(resume x rate) but one frame off it
 * now and then.
 */
function overlapFrames(startSeconds, resumeSeconds, sampleRate) {
  const startFrame = startSeconds > 0 ? Math.round(startSeconds * sampleRate) : 0;
  const endFrame = startFrame + Math.round(Math.max(0, resumeSeconds - startSeconds) * sampleRate);
  return { startFrame, endFrame };
}

/** Beat times inside [offset, offset + duration], shifted to start at 0. */
function shiftTimes(times, offset, duration) {
  const shifted = [];
  for (const time of times) {
    const local = time - offset;
    // A time that sits on the slice's first frame may come out a hair below
    // zero through the subtraction; it still belongs to the slice.
    if (local >= -1e-9 && local <= duration) shifted.push(Math.max(0, local));
  }
  return shifted;
}

/**
 * A track's slice as the engine's source object. The channels are views,
 * not copies: the engine copies what it is given anyway.
 */
function sliceTrack(track, { startFrame, endFrame }) {
  const offset = startFrame / track.sampleRate;
  const duration = (endFrame - startFrame) / track.sampleRate;
  const whole = startFrame === 0 && endFrame === track.channels[0].length;
  return {
    source: {
      channels: whole ? track.channels : track.channels.map((channel) => channel.subarray(startFrame, endFrame)),
      sampleRate: track.sampleRate,
      bpm: track.bpm,
      beats: whole ? track.beats : shiftTimes(track.beats, offset, duration),
      downbeats: whole ? track.downbeats : shiftTimes(track.downbeats, offset, duration),
    },
    startFrame,
    endFrame,
    offset,
    duration,
    whole,
  };
}

/** A region { start?: [a, b], end?: [a, b] } as the engine's constraint object, shifted by -offset. */
function engineConstraint(region, offset) {
  const constraint = {};
  if (region && region.start) {
    constraint.startEarliest = region.start[0] - offset;
    constraint.startLatest = region.start[1] - offset;
  }
  if (region && region.end) {
    constraint.endEarliest = region.end[0] - offset;
    constraint.endLatest = region.end[1] - offset;
  }
  return constraint;
}

/** The engine's own reading of a duck curve at fraction x of the track. */
function sampleCurve(values, x) {
  const n = values.length;
  if (!Number.isFinite(x)) return values[0];
  const position = Math.min(1, Math.max(0, x)) * (n - 1);
  const k = Math.floor(position);
  if (k >= n - 1) return values[n - 1];
  return values[k] + (values[k + 1] - values[k]) * (position - k);
}

/**
 * A duck curve laid over the whole outgoing track, re-laid over a slice of
 * it. The engine spreads a curve evenly over the track it is handed, so a
 * curve meant for the full track must be cut to the slice, or its shape
 * would land minutes away from where the user drew it. The slice keeps about
 * the same number of values per second.
 */
function sliceDuckCurve(values, fullDuration, sliceStart, sliceEnd) {
  if (!values || values.length < 2 || !(fullDuration > 0)) return values;
  if (sliceStart <= 0 && sliceEnd >= fullDuration) return values;
  const n = values.length;
  const span = (sliceEnd - sliceStart) / fullDuration;
  const count = Math.max(2, Math.ceil(n * span));
  const out = new Array(count);
  for (let j = 0; j < count; j += 1) {
    const time = sliceStart + ((sliceEnd - sliceStart) * j) / (count - 1);
    out[j] = sampleCurve(values, time / fullDuration);
  }
  return out;
}

/**
 * Moves an engine result's plan from slice times to full-track times. Its
 * summary is the engine's own text and stays as it is: its times count from
 * the start of each slice, which the caller shows beside it.
 */
function mapResultToTracks(result, outgoingOffset, incomingOffset) {
  const mapped = { ...result };
  if (!result.rendered) return mapped;
  mapped.outgoingStart = result.outgoingStart + outgoingOffset;
  mapped.outgoingResume = result.outgoingResume + outgoingOffset;
  mapped.incomingStart = result.incomingStart + incomingOffset;
  mapped.incomingResume = result.incomingResume + incomingOffset;
  return mapped;
}

module.exports = {
  overlapFrames,
  outgoingSliceRange,
  incomingSliceRange,
  sliceTrack,
  shiftTimes,
  engineConstraint,
  longestConsumedSeconds,
  sliceDuckCurve,
  sampleCurve,
  mapResultToTracks,
};
