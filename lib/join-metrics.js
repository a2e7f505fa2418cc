'use strict';

// How a join sounds, in two numbers that can be compared with the music's
// own behaviour at the same point:
//   - the level change across it: short-term RMS just after the join less
//     just before it, in dB;
//   - the sample step at it relative to the largest step around it: above
//     about 1.5 a step stands out of the waveform as a click.
// The same measurement on the unprocessed source at the matching position
// is the reference: music has its own level changes and steep edges.
//
// Levels are K-weighted (the loudness standard's filter: a high-pass near
// 40 Hz and a shelf lifting the top), as the ear weighs them. Some decoded
// masters carry a DC offset or an infrasonic wander of several tenths of
// full scale, with a mean square 10 dB above the music's own, and the
// engine's open high-pass filters drop that band from the overlap: a mean
// square of the raw samples then reads a 10 dB "step" nobody hears and
// hides a real one. A plain 20 Hz high-pass is not enough either: the
// render filters the edge once and the measurement again, and on such a
// master the skirt of the wander, just above 20 Hz, carries enough energy
// for one filter or two to move the reading by 3 dB. Sample steps are read
// on the raw samples, where a jump in the slow band is a click like any
// other.

const { kWeighting, biquad } = require('./loudness');
const { settleFrames } = require('./high-pass');

function meanSquare(channels, from, to) {
  let sum = 0;
  let count = 0;
  for (const channel of channels) {
    for (let i = Math.max(0, from); i < Math.min(channel.length, to); i += 1) {
      sum += channel[i] * channel[i];
      count += 1;
    }
  }
  return count > 0 ? sum / count : 0;
}

// dB of a K-weighted mean-square ratio; silence on either side reads as no
// change rather than as an infinite one. The filter runs in from well
// before the first window so that its start has died away.
function levelChangeDb(channels, frame, windowFrames, sampleRate) {
  const from = Math.max(0, frame - windowFrames - settleFrames(sampleRate));
  const to = frame + windowFrames;
  const stages = kWeighting(sampleRate);
  const filtered = channels.map((channel) => stages.reduce((signal, stage) => biquad(signal, stage), channel.subarray(from, Math.min(channel.length, to))));
  const before = meanSquare(filtered, frame - windowFrames - from, frame - from);
  const after = meanSquare(filtered, frame - from, to - from);
  if (before <= 0 || after <= 0) return 0;
  return 10 * Math.log10(after / before);
}

function stepAt(channels, frame) {
  let step = 0;
  for (const channel of channels) {
    if (frame >= 1 && frame < channel.length) step = Math.max(step, Math.abs(channel[frame] - channel[frame - 1]));
  }
  return step;
}

function stepRatio(channels, frame, aroundFrames) {
  const half = Math.round(aroundFrames / 2);
  let around = 0;
  for (let i = frame - half; i <= frame + half; i += 1) if (i !== frame) around = Math.max(around, stepAt(channels, i));
  const step = stepAt(channels, frame);
  if (around === 0) return step === 0 ? 1 : Infinity;
  return step / around;
}

/**
 * Measures one join. `mix` and `source` are planar channels at one
 * `sampleRate`; the join is between mix frames joinFrame − 1 and joinFrame,
 * and sourceFrame is the matching frame of the unprocessed source.
 * Returns { levelDb, sourceLevelDb, levelErrorDb, stepRatio,
 * sourceStepRatio }: the K-weighted level change across the join in the
 * mix and in the source (windowSeconds either side, 50 ms by default), their
 * difference, and the largest step at the join over the largest within
 * aroundSeconds (10 ms) around it, in the mix and in the source.
 */
function measureJoin({ mix, joinFrame, source, sourceFrame, sampleRate, windowSeconds = 0.05, aroundSeconds = 0.01 }) {
  const windowFrames = Math.max(1, Math.round(windowSeconds * sampleRate));
  const aroundFrames = Math.max(2, Math.round(aroundSeconds * sampleRate));
  const levelDb = levelChangeDb(mix, joinFrame, windowFrames, sampleRate);
  const sourceLevelDb = levelChangeDb(source, sourceFrame, windowFrames, sampleRate);
  return {
    levelDb,
    sourceLevelDb,
    levelErrorDb: levelDb - sourceLevelDb,
    stepRatio: stepRatio(mix, joinFrame, aroundFrames),
    sourceStepRatio: stepRatio(source, sourceFrame, aroundFrames),
  };
}

module.exports = { measureJoin };
