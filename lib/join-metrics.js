'use strict';

// How a join sounds, in two numbers that can be compared with the music's
// own behaviour at the same point:
//   - the level change across it: short-term RMS just after the join less
//     just before it, in dB;
//   - the sample step at it relative to the largest step around it: above
//     about 1.5 a step stands out of the waveform as a click.
// The same measurement on the unprocessed source at the matching position
// is the reference: music has its own level changes and steep edges.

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

// dB of a mean-square ratio; silence on either side reads as no change
// rather than as an infinite one.
function levelChangeDb(channels, frame, windowFrames) {
  const before = meanSquare(channels, frame - windowFrames, frame);
  const after = meanSquare(channels, frame, frame + windowFrames);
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
 * sourceStepRatio }: the level change across the join in the mix and in
 * the source (windowSeconds either side, 50 ms by default), their
 * difference, and the largest step at the join over the largest within
 * aroundSeconds (10 ms) around it, in the mix and in the source.
 */
function measureJoin({ mix, joinFrame, source, sourceFrame, sampleRate, windowSeconds = 0.05, aroundSeconds = 0.01 }) {
  const windowFrames = Math.max(1, Math.round(windowSeconds * sampleRate));
  const aroundFrames = Math.max(2, Math.round(aroundSeconds * sampleRate));
  const levelDb = levelChangeDb(mix, joinFrame, windowFrames);
  const sourceLevelDb = levelChangeDb(source, sourceFrame, windowFrames);
  return {
    levelDb,
    sourceLevelDb,
    levelErrorDb: levelDb - sourceLevelDb,
    stepRatio: stepRatio(mix, joinFrame, aroundFrames),
    sourceStepRatio: stepRatio(source, sourceFrame, aroundFrames),
  };
}

module.exports = { measureJoin };
