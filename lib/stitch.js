'use strict';

// Seamless joins between two tracks and the overlap the engine rendered for
// them. A mix is played as
//
//   outgoing up to its start frame | the overlap | incoming from its resume frame
//
// and played naively it steps in level at both joins: the overlap carries a
// gain the sources do not (the render's peak ceiling is one gain over the
// whole overlap, so a loud master comes back several dB down), and a
// time-stretched edge does not continue the source's waveform sample for
// sample. Nothing here changes the engine's result. The gain at each edge is
// measured by comparing the overlap's outer fraction of a second with the
// source material it was made from; the sources are then ramped towards
// those gains over a second or so before the first join and back to unity
// after the second, and the overlap's outer edges (a tenth of a second, ten
// milliseconds where a track was stretched) are crossfaded with the
// unprocessed source under them, read in time with the overlap, so that each
// join continues the waveform on its other side. Two more things a real
// master brings: a stretched edge's first tens of milliseconds vary in
// level, so over its first 200 ms the overlap is levelled to the source's
// own continuation; and a DC offset or infrasonic wander, which the
// render's open high-pass may drop, is read apart from the level and put
// back into the overlap's outer second, fading towards its inside
// (stitch-edges.js).
//
// Everything works on pieces so that a writer can go chunk by chunk: plan the
// joins once per transition (both tracks in memory), then shape each piece
// of the outgoing track, the overlap, and each piece of the incoming track
// as it is written. The shaping functions never change their input.
// Planning and the overlap's blend read source material at the render's rate
// through the addon's resampler, which works off the JavaScript thread, so
// they resolve asynchronously; the gain ramps on the tracks' pieces are
// plain arithmetic and stay synchronous.

const { mapChannels, resampleRange } = require('./audio');
const { overlapFrames } = require('./slice');
const { highPass, settleFrames } = require('./high-pass');
const { readEdge } = require('./stitch-edges');
const { kWeighting, biquad } = require('./loudness');

const DEFAULTS = Object.freeze({
  // Long enough that the level glides instead of stepping (at most a few dB
  // a second for the ceilings loud masters get), short enough to stay near
  // the transition.
  rampSeconds: 1,
  // At an unstretched edge the overlap is the source's own waveform (times
  // the edge gain and filters near unity), so a long blend is safe: it fills
  // the 50 ms either side of the join with the source itself, and stays in
  // the outer percent or two of an overlap, where the other track is faded
  // to almost nothing.
  crossfadeSeconds: 0.1,
  // A stretched edge follows the source's level but not its phase: a long
  // blend of the two comb-filters, and on an attack cancels. A few
  // milliseconds keep the waveform continuous at the join and no more.
  stretchedCrossfadeSeconds: 0.01,
  // The edge windows the gains are measured over: long enough to hold more
  // than a beat's attack and decay, so that a quiet instant before a
  // downbeat does not decide the reading.
  edgeSeconds: 0.3,
  // A stretched edge's attacks are smeared, so its level is read over
  // several beats' worth of attacks and decays like an unstretched one...
  stretchedEdgeSeconds: 0.3,
  // ...but only past the stretcher's start-up: its first tens of
  // milliseconds come out up to 2 dB low and settle within about 150 ms
  // (measured on real recordings). Over this stretch next to the join the
  // overlap follows the source's level instead (shapeOverlap).
  stretchedSettleSeconds: 0.2,
});

// The level next to a stretched join is matched over 50 ms (the span the
// ear, and the joins benchmark, compare across a join), by at most 3 dB:
// the stretcher's start-up is smaller than that, and a larger difference
// is the music, not the stretcher.
const FOLLOW_WINDOW_SECONDS = 0.05;
const FOLLOW_LIMIT_DB = 3;

function followHalf(rate) {
  return Math.round((FOLLOW_WINDOW_SECONDS / 2) * rate);
}

function fail(message) {
  return new TypeError(`stitch: ${message}`);
}

function checkTrack(track, role) {
  if (!track || !Array.isArray(track.channels) || track.channels.length === 0) {
    throw fail(`${role} track needs a non-empty list of channels`);
  }
  if (!track.channels.every((channel) => channel instanceof Float32Array)) {
    throw fail(`${role} track channels must be Float32Arrays`);
  }
  const frames = track.channels[0].length;
  if (!track.channels.every((channel) => channel.length === frames)) {
    throw fail(`${role} track channels differ in length`);
  }
  if (!Number.isInteger(track.sampleRate) || track.sampleRate <= 0) {
    throw fail(`${role} track sample rate must be a positive whole number, got ${track.sampleRate}`);
  }
}

function checkResult(result) {
  if (!result || result.rendered !== true) throw fail('the result must be a rendered transition');
  if (!Array.isArray(result.channels) || result.channels.length === 0 || result.channels[0].length === 0) {
    throw fail('the result holds no rendered channels');
  }
  for (const name of ['outgoingStart', 'outgoingResume', 'incomingStart', 'incomingResume', 'duration']) {
    if (!Number.isFinite(result[name])) throw fail(`result.${name} must be a finite number`);
  }
  if (!(result.duration > 0)) throw fail('result.duration must be positive');
}

function checkSeconds(value, name) {
  if (!Number.isFinite(value) || value < 0) throw fail(`${name} must be a non-negative number of seconds, got ${value}`);
  return value;
}

/**
 * Frames [start, end) of a source track (frames at its own rate) as the
 * overlap's rate and channel count see them; outside the track, silence.
 */
async function sourceWindow(track, start, end, rate, channelCount) {
  const frames = track.channels[0].length;
  const from = Math.max(0, Math.min(frames, start));
  const to = Math.max(from, Math.min(frames, end));
  const piece = mapChannels(await resampleRange(track.channels, track.sampleRate, rate, from, to), channelCount);
  const lead = Math.round((from * rate) / track.sampleRate) - Math.round((start * rate) / track.sampleRate);
  const length = Math.round((end * rate) / track.sampleRate) - Math.round((start * rate) / track.sampleRate);
  return piece.map((channel) => {
    const out = new Float32Array(Math.max(0, length));
    out.set(channel.subarray(0, Math.max(0, Math.min(channel.length, length - lead))), Math.max(0, lead));
    return out;
  });
}

// Cubic (Catmull-Rom) interpolation: the source under a stretched edge is
// read at the stretch's own rate, so that it stays in time with the overlap
// through the crossfade instead of drifting away from it.
function sampleAt(channel, position) {
  const index = Math.floor(position);
  const t = position - index;
  const at = (i) => (i >= 0 && i < channel.length ? channel[i] : 0);
  const p0 = at(index - 1);
  const p1 = at(index);
  const p2 = at(index + 1);
  const p3 = at(index + 2);
  return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
}

/**
 * Readers of the source material under each edge of the overlap, at the
 * render's rate and channel count: `after(c, j)` is the outgoing track under
 * overlap frame j (from the first join on, at the outgoing edge's source
 * rate), `before(c, j)` the incoming track under overlap frame frames − 1 − j
 * (back from the frame before the resume point). Reads past a track's ends
 * give silence. `count` frames are readable on each side, and `behind`
 * frames on the far side of each join (at negative j). With `realTime`,
 * both read the source at its own pace instead of the edge's.
 */
async function edgeReaders(joins, outgoing, incoming, count, { realTime = false, behind = 0 } = {}) {
  const rate = joins.sampleRate;
  const step = (edge) => (realTime ? 1 : edge.sourceRate);
  const reach = (edge) => Math.ceil(((count * step(edge) + 4) * edge.sampleRate) / rate) + 2;
  const startReach = reach(joins.start);
  const endReach = reach(joins.end);
  // Two render frames of context on the far side of each join serve the
  // interpolation.
  const context = (edge) => Math.ceil(((2 + behind) * edge.sampleRate) / rate) + 1;
  const afterFrom = joins.start.frame - context(joins.start);
  const beforeFrom = joins.end.frame - endReach;
  const [after, before] = await Promise.all([
    sourceWindow(outgoing, afterFrom, joins.start.frame + startReach, rate, joins.channels),
    sourceWindow(incoming, beforeFrom, joins.end.frame + context(joins.end), rate, joins.channels),
  ]);
  // Window frame k stands at render position round(from × r) + k; the joins
  // fall between render frames when the rates differ, so the reads start
  // at fractional positions.
  const position = (frame, edge) => (frame * rate) / edge.sampleRate;
  const afterFirst = position(joins.start.frame, joins.start) - Math.round(position(afterFrom, joins.start));
  const beforeLast = position(joins.end.frame, joins.end) - 1 - Math.round(position(beforeFrom, joins.end));
  return {
    after: (c, j) => sampleAt(after[c], afterFirst + j * step(joins.start)),
    before: (c, j) => sampleAt(before[c], beforeLast - j * step(joins.end)),
  };
}

// Normalised correlation of the overlap and the source under it, at least
// 0: a stretched edge follows the source's level but only loosely its phase.
function correlation(overlap, frameAt, sourceAt, count) {
  let energy = 0;
  let sourceEnergy = 0;
  let cross = 0;
  for (let c = 0; c < overlap.length; c += 1) {
    for (let j = 0; j < count; j += 1) {
      const y = overlap[c][frameAt(j)];
      const x = sourceAt(c, j);
      energy += y * y;
      sourceEnergy += x * x;
      cross += x * y;
    }
  }
  if (!(energy > 0 && sourceEnergy > 0)) return 1;
  return Math.max(0, Math.min(1, cross / Math.sqrt(energy * sourceEnergy)));
}

/**
 * Plans the two joins of one transition.
 *
 * outgoing, incoming: { channels: Float32Array[], sampleRate } on the
 *   timelines `result`'s positions refer to (the tracks or slices passed to
 *   renderTransition, or full tracks with the result moved onto them). Their
 *   rates and channel counts may differ from the render's; the material
 *   under the edges is converted as the engine converts.
 * result: renderTransition's resolved value with `rendered` true.
 * options: rampSeconds (1); crossfadeSeconds (0.1) and edgeSeconds (0.3) at
 *   an unstretched edge, stretchedCrossfadeSeconds (0.01) and
 *   stretchedEdgeSeconds (0.3), read past stretchedSettleSeconds (0.2),
 *   at a stretched one; and
 *   outgoingEndFrame / incomingResumeFrame: the frames (at each track's own
 *   rate) where the outgoing track is left and the incoming track resumes,
 *   for a caller that cuts at its own positions. By default they are
 *   round(outgoingStart × rate) and the incoming start frame plus the
 *   rounded length the render consumed: the frames the engine itself cut.
 *
 * Resolves with a plain record: the render's sampleRate, channels and frames, the
 * ramp length, and per join (`start`, `end`) the frame and time on its
 * track, that track's sampleRate, the sourceRate (source seconds consumed
 * per overlap second: above 1 where the track was stretched to play faster,
 * exactly 1 where it was not stretched), `stretched`, the measured edge
 * `gain` (linear, at most 1), the `crossfadeFrames` at the render's rate,
 * the join's own `rampSeconds`, the `settleFrames` a stretched edge is
 * levelled over and the `windowFrames` its gain was read over, and the
 * `lowBand` the render dropped there, if any (see stitch.d.ts).
 * Rejects with a TypeError for malformed arguments.
 */
async function planJoins(outgoing, incoming, result, options = {}) {
  checkTrack(outgoing, 'outgoing');
  checkTrack(incoming, 'incoming');
  checkResult(result);
  const settings = { ...DEFAULTS };
  for (const name of Object.keys(DEFAULTS)) {
    if (options[name] !== undefined) settings[name] = checkSeconds(options[name], `options.${name}`);
  }
  const rate = result.sampleRate;
  const frames = result.channels[0].length;
  const outgoingFrames = outgoing.channels[0].length;
  const incomingFrames = incoming.channels[0].length;

  const cutOut = overlapFrames(result.outgoingStart, result.outgoingResume, outgoing.sampleRate);
  const cutIn = overlapFrames(result.incomingStart, result.incomingResume, incoming.sampleRate);
  const endFrame = options.outgoingEndFrame ?? Math.min(outgoingFrames, cutOut.startFrame);
  const resumeFrame = options.incomingResumeFrame ?? Math.min(incomingFrames, cutIn.endFrame);
  for (const [value, name, limit] of [
    [endFrame, 'outgoingEndFrame', outgoingFrames],
    [resumeFrame, 'incomingResumeFrame', incomingFrames],
  ]) {
    if (!Number.isInteger(value) || value < 0 || value > limit) {
      throw fail(`options.${name} must be a whole frame from 0 to ${limit}, got ${value}`);
    }
  }

  // The stretcher consumes (resume − start) seconds of source over the
  // overlap's duration; an unstretched edge consumes exactly the duration.
  const isStretched = (sourceRate) => Math.abs(sourceRate - 1) > 1e-7;
  const edge = (frame, track, consumedSeconds) => {
    const sourceRate = consumedSeconds / result.duration;
    return {
      frame,
      sampleRate: track.sampleRate,
      seconds: frame / track.sampleRate,
      sourceRate,
      stretched: isStretched(sourceRate),
      gain: 1,
      // Capped so that the crossfades keep to the overlap's outer edges,
      // where the other track is faded to almost nothing.
      // The glide in the track next to this join; fitRamps shortens it
      // where the track is short between two overlaps.
      rampSeconds: settings.rampSeconds,
      crossfadeFrames: Math.min(
        Math.floor(frames / 8),
        Math.round((isStretched(sourceRate) ? settings.stretchedCrossfadeSeconds : settings.crossfadeSeconds) * rate),
      ),
    };
  };
  const joins = {
    sampleRate: rate,
    channels: result.channels.length,
    frames,
    rampSeconds: settings.rampSeconds,
    start: edge(endFrame, outgoing, result.outgoingResume - result.outgoingStart),
    end: edge(resumeFrame, incoming, result.incomingResume - result.incomingStart),
  };

  // Each edge's window keeps to the overlap's outer half; a stretched one
  // starts past the settling stretch, which keeps to the outer quarter.
  for (const join of [joins.start, joins.end]) {
    join.settleFrames = join.stretched ? Math.min(Math.round(settings.stretchedSettleSeconds * rate), Math.floor(frames / 4)) : 0;
    const seconds = join.stretched ? settings.stretchedEdgeSeconds : settings.edgeSeconds;
    join.windowFrames = Math.max(1, Math.min(Math.floor(frames / 2) - join.settleFrames, Math.round(seconds * rate)));
  }
  const reach = (join) => join.settleFrames + join.windowFrames;
  const startCount = reach(joins.start);
  const endCount = reach(joins.end);
  const readers = await edgeReaders(joins, outgoing, incoming, Math.max(startCount, endCount) + settleFrames(rate));
  const startRead = readStart(joins, result.channels, readers.after, startCount, settings.rampSeconds);
  const endRead = readEnd(joins, result.channels, readers.before, endCount);
  joins.start.gain = startRead.gain;
  joins.end.gain = endRead.gain;
  joins.start.lowBand = startRead.lowBand;
  joins.end.lowBand = endRead.dropped && endRead.audible ? await endLowBand(joins, incoming, settings.rampSeconds) : null;
  return joins;
}

/**
 * Reads the overlap's start against the outgoing source after the join,
 * high-passed from the join on as the engine's filter starts with the
 * overlap. Where the render dropped the band below 20 Hz and it matters,
 * `lowBand` is that band under the overlap's first frames (over the ramp,
 * at most half the overlap), which shapeOverlap adds back and fades out;
 * otherwise null.
 */
function readStart(joins, overlap, after, count, rampSeconds) {
  const rate = joins.sampleRate;
  const glide = Math.min(Math.round(rampSeconds * rate), Math.floor(joins.frames / 2));
  const span = Math.min(joins.frames, Math.max(glide, count));
  const source = overlap.map((_, c) => Float64Array.from({ length: span }, (_, j) => after(c, j)));
  const high = source.map((channel) => highPass(channel, rate));
  const edge = overlap.map((channel) => channel.subarray(0, span));
  const read = readEdge({ overlap: edge, source, high, stretched: joins.start.stretched, from: joins.start.settleFrames, to: count });
  const lowBand =
    read.dropped && read.audible && glide > 0
      ? source.map((channel, c) => Float32Array.from({ length: glide }, (_, j) => channel[j] - high[c][j]))
      : null;
  return { gain: read.gain, lowBand };
}

/**
 * Reads the overlap's end against the incoming source before the join,
 * high-passed with enough history for the filter to have settled, as the
 * engine's had over the overlap.
 */
function readEnd(joins, overlap, before, count) {
  const rate = joins.sampleRate;
  const span = Math.min(joins.frames, count + settleFrames(rate));
  const source = overlap.map((_, c) => Float64Array.from({ length: span }, (_, i) => before(c, span - 1 - i)));
  const high = source.map((channel) => highPass(channel, rate));
  const edge = overlap.map((channel) => channel.subarray(joins.frames - span));
  return readEdge({ overlap: edge, source, high, stretched: joins.end.stretched, from: span - count, to: span - joins.end.settleFrames });
}

/**
 * Where the render dropped the incoming source's band below 20 Hz: that band
 * under the overlap's last frames (over the ramp, at most half the
 * overlap), from the join inward, which shapeOverlap adds back fading in,
 * so that the overlap reaches the source's own waveform at the resume
 * point and the incoming track continues as it is. It is what a 20 Hz
 * high-pass run through the source removes, offset and the turned phase of
 * the lowest bass together, read at the edge's pace with enough history
 * for the filter to have settled, as the engine's had over the overlap.
 */
async function endLowBand(joins, incoming, rampSeconds) {
  const rate = joins.sampleRate;
  const edge = joins.end;
  const glide = Math.min(Math.round(rampSeconds * rate), Math.floor(joins.frames / 2));
  if (glide === 0) return null;
  const history = settleFrames(rate);
  const span = glide * edge.sourceRate + history + 4;
  const position = (edge.frame * rate) / edge.sampleRate;
  const from = Math.floor(((position - span - 2) * edge.sampleRate) / rate);
  const to = Math.ceil(((position + 2) * edge.sampleRate) / rate);
  const window = await sourceWindow(incoming, from, to, rate, joins.channels);
  const last = position - 1 - Math.round((from * rate) / edge.sampleRate);
  const length = glide + history;
  return window.map((channel) => {
    // In time order: frame k stands for overlap frame frames − length + k.
    const source = Float64Array.from({ length }, (_, k) => sampleAt(channel, last - (length - 1 - k) * edge.sourceRate));
    const high = highPass(source, rate);
    return Float32Array.from({ length: glide }, (_, j) => source[length - 1 - j] - high[length - 1 - j]);
  });
}

// Glides in decibels along a raised cosine: flat where it meets unity and
// flat where it meets the edge gain, so the level neither kinks nor steps.
function rampGain(gain, progress) {
  const u = Math.min(1, Math.max(0, progress));
  return Math.pow(gain, (1 - Math.cos(Math.PI * u)) / 2);
}

function checkPiece(channels, sampleRate, firstFrame) {
  if (!Array.isArray(channels) || !channels.every((channel) => channel instanceof Float32Array)) {
    throw fail('a piece is a list of Float32Array channels');
  }
  if (!Number.isInteger(sampleRate) || sampleRate <= 0) throw fail(`piece sample rate must be a positive whole number, got ${sampleRate}`);
  if (!Number.isInteger(firstFrame)) throw fail(`a piece's first frame must be a whole number, got ${firstFrame}`);
}

function shapePiece(channels, sampleRate, firstFrame, gainAtSeconds, from, to) {
  const frames = channels.length > 0 ? channels[0].length : 0;
  const first = Math.max(0, Math.ceil(from * sampleRate) - firstFrame);
  const last = Math.min(frames, Math.floor(to * sampleRate) - firstFrame + 1);
  return channels.map((channel) => {
    const out = Float32Array.from(channel);
    for (let i = first; i < last; i += 1) out[i] = channel[i] * gainAtSeconds((firstFrame + i) / sampleRate);
    // Past the ramp the gain holds at its final value.
    const hold = gainAtSeconds(to);
    if (hold !== 1) for (let i = Math.max(first, last); i < frames; i += 1) out[i] = channel[i] * hold;
    return out;
  });
}

/**
 * A piece of the outgoing track, shaped for the first join: unity until
 * rampSeconds before the join, then a glide to the start edge gain, reached
 * at the join. `channels` is the piece (any channel count) at `sampleRate`
 * (the track's own rate or the mix's), whose first frame is frame
 * `firstFrame` of the outgoing track at that rate. Returns new channels.
 */
function shapeOutgoing(joins, channels, sampleRate, firstFrame) {
  checkPiece(channels, sampleRate, firstFrame);
  const { gain } = joins.start;
  const ramp = joins.start.rampSeconds;
  if (gain === 1 || ramp === 0) return channels.map((channel) => Float32Array.from(channel));
  const join = joins.start.seconds;
  const from = join - ramp;
  return shapePiece(channels, sampleRate, firstFrame, (t) => rampGain(gain, (t - from) / ramp), from, join);
}

/**
 * A piece of the incoming track, shaped for the second join: the end edge
 * gain at the resume point, gliding back to unity over rampSeconds.
 * Arguments as for shapeOutgoing, frames counted on the incoming track.
 */
function shapeIncoming(joins, channels, sampleRate, firstFrame) {
  checkPiece(channels, sampleRate, firstFrame);
  const { gain } = joins.end;
  const ramp = joins.end.rampSeconds;
  if (gain === 1 || ramp === 0) return channels.map((channel) => Float32Array.from(channel));
  const join = joins.end.seconds;
  return shapePiece(channels, sampleRate, firstFrame, (t) => rampGain(gain, 1 - (t - join) / ramp), -Infinity, join + ramp);
}

/**
 * The joins of two transitions on one track, with the track's glides made
 * to fit between them: `cameIn` brought the track in (its end join is where
 * the track resumes), `leaving` takes it out (its start join is where the
 * track is left). Where the two glides would overlap, on a short track or
 * a short stretch between two overlaps, each is shortened in proportion so
 * that the track reaches unity, or at least meets the other glide, before
 * the next one starts: otherwise the second glide would already have moved
 * the gain at the first join, and the level would step there. Returns
 * [cameIn, leaving] as new records (the inputs are not changed); the
 * frames where the pieces meet stay the ones planned, so no audio is lost
 * or doubled. A null `cameIn` (the first track) returns it as is.
 */
function fitRamps(cameIn, leaving) {
  if (!cameIn) return [cameIn, leaving];
  const resume = cameIn.end;
  const leave = leaving.start;
  if (resume.sampleRate !== leave.sampleRate) throw fail('the two transitions must be planned on the same track');
  const gap = Math.max(0, leave.seconds - resume.seconds);
  const total = resume.rampSeconds + leave.rampSeconds;
  if (total <= gap) return [cameIn, leaving];
  const share = total > 0 ? gap / total : 0;
  return [
    { ...cameIn, end: { ...resume, rampSeconds: resume.rampSeconds * share } },
    { ...leaving, start: { ...leave, rampSeconds: leave.rampSeconds * share } },
  ];
}

/**
 * The overlap with its outer edges blended into the sources: its first
 * crossfadeFrames fade in from the outgoing track's own continuation past
 * the first join (times the start edge gain), its last ones fade out into
 * the incoming track's material up to the resume point (times the end edge
 * gain). Each join therefore continues the waveform on its other side. The
 * source is read at the edge's own rate, in time with the overlap; the
 * fades are linear where the two are the same waveform (an unstretched
 * edge) and tend to equal power as their correlation falls.
 * Resolves with new channels at the render's rate and channel count.
 */
async function shapeOverlap(joins, overlapChannels, outgoing, incoming) {
  if (!Array.isArray(overlapChannels) || overlapChannels.length !== joins.channels) {
    throw fail(`the overlap must have the ${joins.channels} channels the joins were planned for`);
  }
  if (!overlapChannels.every((channel) => channel instanceof Float32Array && channel.length === joins.frames)) {
    throw fail(`the overlap's channels must be Float32Arrays of the ${joins.frames} frames the joins were planned for`);
  }
  checkTrack(outgoing, 'outgoing');
  checkTrack(incoming, 'incoming');
  const out = overlapChannels.map((channel) => Float32Array.from(channel));
  const startFade = joins.start.crossfadeFrames;
  const endFade = joins.end.crossfadeFrames;
  const readers = await edgeReaders(joins, outgoing, incoming, Math.max(startFade, endFade));
  // The source's band below 20 Hz, where the render's filter took it out:
  // put back in full at each join and faded along the ramp's raised cosine
  // towards the overlap's inside.
  for (const [edge, frameAt] of [
    [joins.start, (j) => j],
    [joins.end, (j) => joins.frames - 1 - j],
  ]) {
    if (!edge.lowBand) continue;
    const glide = edge.lowBand[0].length;
    out.forEach((channel, c) => {
      for (let j = 0; j < glide; j += 1) channel[frameAt(j)] += edge.gain * edge.lowBand[c][j] * ((1 + Math.cos((Math.PI * j) / glide)) / 2);
    });
  }
  const edges = [
    { edge: joins.start, fade: startFade, frameAt: (j) => j, sourceAt: readers.after },
    { edge: joins.end, fade: endFade, frameAt: (j) => joins.frames - 1 - j, sourceAt: readers.before },
  ];
  // Each edge's crossfade, as a function of the overlap's sample there, so
  // that the level follow can weigh what the blend will make of it.
  for (const side of edges) side.blend = blender(out, side);
  if (joins.start.stretched || joins.end.stretched) {
    const follow = 2 * followHalf(joins.sampleRate) + settleFrames(joins.sampleRate);
    const real = await edgeReaders(joins, outgoing, incoming, follow, { realTime: true, behind: settleFrames(joins.sampleRate) });
    followLevel(out, edges[0], real.after, joins.sampleRate, { intoOverlap: true });
    followLevel(out, edges[1], real.before, joins.sampleRate, { intoOverlap: false });
  }
  for (const { fade, frameAt, blend } of edges) {
    for (let c = 0; c < out.length; c += 1) {
      for (let j = 0; j < fade; j += 1) out[c][frameAt(j)] = blend(c, j, out[c][frameAt(j)]);
    }
  }
  return out;
}

/**
 * The crossfade of one edge of the overlap into its source: (c, j, y) is
 * overlap frame j from the join, with sample y there, as blended. The fades
 * are linear where the two are the same waveform (an unstretched edge) and
 * tend to equal power as their correlation falls.
 */
function blender(out, { edge, fade, frameAt, sourceAt }) {
  const gain = edge.gain;
  const rho = correlation(out, frameAt, (c, j) => gain * sourceAt(c, j), fade);
  return (c, j, y) => {
    if (j >= fade) return y;
    const w = (j + 0.5) / fade;
    // Weights whose blend keeps the level of two signals correlated by
    // rho: linear for the same waveform, equal power for unrelated ones.
    const norm = Math.sqrt((1 - w) * (1 - w) + w * w + 2 * (1 - w) * w * rho);
    return ((1 - w) * gain * sourceAt(c, j) + w * y) / norm;
  };
}

/**
 * Over a stretched edge's settling stretch, lifts or lowers the overlap
 * (changed in place) so that its first 50 ms next to the join have the
 * level of the source's own next 50 ms times the edge gain, with the
 * correction fading out along a raised cosine by the stretch's end, where
 * the edge gain was read. The stretcher's first tens of milliseconds vary in
 * level (up to 2 dB low on real recordings) and its attacks land a little
 * apart from the source's, so next to the join the two levels differ where
 * the ear compares them; one smooth correction mends that without
 * imposing the source's envelope on audio whose attacks are elsewhere.
 *
 * `frameAt(j)` is the overlap frame j from the join inward and `blend` the
 * edge's crossfade (applied afterwards, weighed here), `sourceAt(c, j)`
 * the source in real time at the same distance from the join (negative j
 * on the far side). Levels are weighted as the ear weighs them (the
 * loudness standard's filter), run in time order as the music is heard:
 * at the overlap's start from the source before the join into the overlap,
 * at its end from inside the overlap out to the join.
 */
function followLevel(out, { edge, frameAt, blend }, sourceAt, rate, { intoOverlap }) {
  const stretch = edge.settleFrames;
  if (!edge.stretched || stretch === 0) return;
  const window = Math.min(2 * followHalf(rate), stretch);
  const lead = settleFrames(rate);
  const length = window + lead;
  // Sequence position k in time order: the lead first, then the window.
  const at = intoOverlap ? (k) => k - lead : (k) => length - 1 - k;
  const stages = kWeighting(rate);
  const power = (read) => {
    let sum = 0;
    for (let c = 0; c < out.length; c += 1) {
      const weighted = stages.reduce((signal, stage) => biquad(signal, stage), Float64Array.from({ length }, (_, k) => read(c, at(k))));
      for (let k = lead; k < length; k += 1) sum += weighted[k] * weighted[k];
    }
    return sum;
  };
  const taper = (j) => (1 + Math.cos((Math.PI * j) / stretch)) / 2;
  const source = (c, j) => edge.gain * sourceAt(c, j);
  const target = power(source);
  // Into the overlap the far side is the source as the mix plays it; out
  // of it, the filter starts inside the overlap.
  const heard = (db) =>
    power((c, j) => (j < 0 ? source(c, j) : blend(c, j, out[c][frameAt(j)] * Math.pow(10, (db * taper(j)) / 20))));
  if (!(target > 0) || !(heard(0) > 0)) return;
  // The correction tapers inside the window too, and the filter carries
  // the far side in: a few rounds find the gain that gives the window the
  // target level as heard.
  let db = 0;
  for (let round = 0; round < 4; round += 1) {
    db = Math.max(-FOLLOW_LIMIT_DB, Math.min(FOLLOW_LIMIT_DB, db + 10 * Math.log10(target / heard(db))));
  }
  for (let j = 0; j < stretch; j += 1) {
    const factor = Math.pow(10, (db * taper(j)) / 20);
    for (let c = 0; c < out.length; c += 1) out[c][frameAt(j)] *= factor;
  }
}

/**
 * Pieces (each a list of channels, all with the same channel count) joined
 * end to end into one list of new channels: the stitched pieces as one
 * buffer, for a mix short enough to hold in memory.
 */
function joinPieces(...pieces) {
  if (pieces.length === 0) return [];
  const count = pieces[0].length;
  if (!pieces.every((piece) => Array.isArray(piece) && piece.length === count)) {
    throw fail('the pieces to join must all have the same number of channels');
  }
  return pieces[0].map((_, c) => {
    const out = new Float32Array(pieces.reduce((sum, piece) => sum + piece[c].length, 0));
    let offset = 0;
    for (const piece of pieces) {
      out.set(piece[c], offset);
      offset += piece[c].length;
    }
    return out;
  });
}

/**
 * The three pieces of a seamless mix for whole tracks in memory, at the
 * render's rate and channel count: resolves with { head, overlap, tail,
 * joins } where head
 * is the outgoing track up to the first join, overlap the shaped overlap and
 * tail the incoming track from the resume point. For long tracks written as
 * they go, use planJoins with shapeOutgoing, shapeOverlap and shapeIncoming.
 */
async function stitch(outgoing, incoming, result, options = {}) {
  const joins = await planJoins(outgoing, incoming, result, options);
  const rate = joins.sampleRate;
  const convert = async (track, start, end) =>
    mapChannels(await resampleRange(track.channels, track.sampleRate, rate, start, end), joins.channels);
  const tailFirst = Math.round((joins.end.frame * rate) / incoming.sampleRate);
  const [headPiece, tailPiece, overlap] = await Promise.all([
    convert(outgoing, 0, joins.start.frame),
    convert(incoming, joins.end.frame, incoming.channels[0].length),
    shapeOverlap(joins, result.channels, outgoing, incoming),
  ]);
  const head = shapeOutgoing(joins, headPiece, rate, 0);
  const tail = shapeIncoming(joins, tailPiece, rate, tailFirst);
  return { head, overlap, tail, joins };
}

module.exports = { planJoins, shapeOutgoing, shapeIncoming, shapeOverlap, fitRamps, stitch, joinPieces, STITCH_DEFAULTS: DEFAULTS };
