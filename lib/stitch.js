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
// join continues the waveform on its other side.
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
  // A stretched edge's level settles over its first tenths of a second and
  // its attacks are smeared; what the join needs is the level just past it,
  // read over a little more than the 50 ms either side that the ear (and the
  // joins benchmark) compares.
  stretchedEdgeSeconds: 0.1,
});

// Below this mean square (-100 dBFS) a window is silence, and a gain
// measured against it means nothing: the join keeps unity there.
const SILENCE_MEAN_SQUARE = 1e-10;
const MIN_GAIN = 1e-4;
// A measured gain this close to unity is unity: where the render did not
// change the level, the sources pass through the join bit for bit.
const UNITY_TOLERANCE_DB = 0.1;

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
 * give silence. `count` frames are readable on each side.
 */
async function edgeReaders(joins, outgoing, incoming, count) {
  const rate = joins.sampleRate;
  const reach = (edge) => Math.ceil(((count * edge.sourceRate + 4) * edge.sampleRate) / rate) + 2;
  const startReach = reach(joins.start);
  const endReach = reach(joins.end);
  // Two render frames of context on the far side of each join serve the
  // interpolation.
  const context = (edge) => Math.ceil((2 * edge.sampleRate) / rate) + 1;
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
    after: (c, j) => sampleAt(after[c], afterFirst + j * joins.start.sourceRate),
    before: (c, j) => sampleAt(before[c], beforeLast - j * joins.end.sourceRate),
  };
}

// Sums over an edge: the overlap's and the source's energy and their cross
// product. `sourceAt(c, j)` is the source sample under overlap frame
// `frameAt(j)`.
function edgeSums(overlap, frameAt, sourceAt, count) {
  const sums = { overlap: 0, source: 0, cross: 0, samples: overlap.length * count };
  for (let c = 0; c < overlap.length; c += 1) {
    for (let j = 0; j < count; j += 1) {
      const y = overlap[c][frameAt(j)];
      const x = sourceAt(c, j);
      sums.overlap += y * y;
      sums.source += x * x;
      sums.cross += x * y;
    }
  }
  return sums;
}

/**
 * The gain the render applied at one edge: the energy ratio of the overlap's
 * edge window to the source material it was made from. An energy ratio, not
 * a least-squares fit, because a time-stretched edge has the source's level
 * but not its phase: a fit would read the decorrelation as a lower gain.
 */
function edgeGain(overlap, frameAt, sourceAt, count) {
  const sums = edgeSums(overlap, frameAt, sourceAt, count);
  if (sums.source / sums.samples < SILENCE_MEAN_SQUARE || sums.overlap / sums.samples < SILENCE_MEAN_SQUARE) return 1;
  // The render never raises the level at an edge (its fades and trims end at
  // unity and the ceiling only lowers): a reading above unity is the other
  // track or a filter's low end filling a quiet window, not a gain.
  const gain = Math.min(1, Math.max(MIN_GAIN, Math.sqrt(sums.overlap / sums.source)));
  return Math.abs(20 * Math.log10(gain)) < UNITY_TOLERANCE_DB ? 1 : gain;
}

// Normalised correlation of the overlap and the source under it, at least
// 0: a stretched edge follows the source's level but only loosely its phase.
function correlation(overlap, frameAt, sourceAt, count) {
  const sums = edgeSums(overlap, frameAt, sourceAt, count);
  if (!(sums.overlap > 0 && sums.source > 0)) return 1;
  return Math.max(0, Math.min(1, sums.cross / Math.sqrt(sums.overlap * sums.source)));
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
 *   stretchedEdgeSeconds (0.1) at a stretched one; and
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
 * `gain` (linear, at most 1) and the `crossfadeFrames` at the render's rate.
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

  const windowFrames = (join) => {
    const seconds = join.stretched ? settings.stretchedEdgeSeconds : settings.edgeSeconds;
    return Math.max(1, Math.min(Math.floor(frames / 2), Math.round(seconds * rate)));
  };
  const startCount = windowFrames(joins.start);
  const endCount = windowFrames(joins.end);
  const readers = await edgeReaders(joins, outgoing, incoming, Math.max(startCount, endCount));
  joins.start.gain = edgeGain(result.channels, (j) => j, readers.after, startCount);
  joins.end.gain = edgeGain(result.channels, (j) => frames - 1 - j, readers.before, endCount);
  return joins;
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
  if (gain === 1 || joins.rampSeconds === 0) return channels.map((channel) => Float32Array.from(channel));
  const join = joins.start.seconds;
  const from = join - joins.rampSeconds;
  return shapePiece(channels, sampleRate, firstFrame, (t) => rampGain(gain, (t - from) / joins.rampSeconds), from, join);
}

/**
 * A piece of the incoming track, shaped for the second join: the end edge
 * gain at the resume point, gliding back to unity over rampSeconds.
 * Arguments as for shapeOutgoing, frames counted on the incoming track.
 */
function shapeIncoming(joins, channels, sampleRate, firstFrame) {
  checkPiece(channels, sampleRate, firstFrame);
  const { gain } = joins.end;
  if (gain === 1 || joins.rampSeconds === 0) return channels.map((channel) => Float32Array.from(channel));
  const join = joins.end.seconds;
  const shaped = shapePiece(
    channels,
    sampleRate,
    firstFrame,
    (t) => rampGain(gain, 1 - (t - join) / joins.rampSeconds),
    -Infinity,
    join + joins.rampSeconds,
  );
  return shaped;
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
  const blend = (edge, fade, frameAt, sourceAt) => {
    const gain = edge.gain;
    const rho = correlation(out, frameAt, (c, j) => gain * sourceAt(c, j), fade);
    for (let c = 0; c < out.length; c += 1) {
      const channel = out[c];
      for (let j = 0; j < fade; j += 1) {
        const w = (j + 0.5) / fade;
        // Weights whose blend keeps the level of two signals correlated by
        // rho: linear for the same waveform, equal power for unrelated ones.
        const norm = Math.sqrt((1 - w) * (1 - w) + w * w + 2 * (1 - w) * w * rho);
        const k = frameAt(j);
        channel[k] = ((1 - w) * gain * sourceAt(c, j) + w * channel[k]) / norm;
      }
    }
  };
  blend(joins.start, startFade, (j) => j, readers.after);
  blend(joins.end, endFade, (j) => joins.frames - 1 - j, readers.before);
  return out;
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

module.exports = { planJoins, shapeOutgoing, shapeIncoming, shapeOverlap, stitch, joinPieces, STITCH_DEFAULTS: DEFAULTS };
