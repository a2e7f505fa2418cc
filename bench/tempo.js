'use strict';

// A quick tempo and first-downbeat estimate for recordings that come
// without a beat grid. The joins benchmark needs a plausible regular grid,
// not a precise one: the join measurements do not depend on where the beats
// are, only on where the engine cut.
//
// Onset strength is the rise of log energy per 512-frame hop; its
// autocorrelation over 70–180 BPM, weighted towards 120 BPM on a log scale
// (so that half and double tempo lose to the nearer octave), gives the
// period, and the offset whose beat positions collect the most onset
// strength gives the first beat.

const HOP = 512;

function onsetStrength(channels) {
  const frames = channels[0].length;
  const hops = Math.floor(frames / HOP);
  const energy = new Float64Array(hops);
  for (let h = 0; h < hops; h += 1) {
    let sum = 0;
    for (const channel of channels) {
      for (let i = h * HOP; i < (h + 1) * HOP; i += 1) sum += channel[i] * channel[i];
    }
    energy[h] = Math.log10(sum + 1e-9);
  }
  const onset = new Float64Array(hops);
  for (let h = 1; h < hops; h += 1) onset[h] = Math.max(0, energy[h] - energy[h - 1]);
  return onset;
}

/** { bpm, firstBeat } for planar channels at sampleRate. */
function estimateTempo(channels, sampleRate) {
  const onset = onsetStrength(channels);
  const hopsPerSecond = sampleRate / HOP;
  let best = { score: -Infinity, bpm: 120 };
  // Tenth-of-a-BPM steps with a fractional lag: an integer lag alone is too
  // coarse at this hop (about 2 BPM near 120).
  for (let bpm = 70; bpm <= 180; bpm += 0.1) {
    const lag = (60 / bpm) * hopsPerSecond;
    let sum = 0;
    for (let h = 0; h + lag + 1 < onset.length; h += 1) {
      const position = h + lag;
      const index = Math.floor(position);
      const fraction = position - index;
      sum += onset[h] * (onset[index] * (1 - fraction) + onset[index + 1] * fraction);
    }
    const octaves = Math.log2(bpm / 120);
    const score = sum * Math.exp(-0.5 * (octaves / 0.9) ** 2);
    if (score > best.score) best = { score, bpm };
  }
  const bpm = Math.round(best.bpm * 10) / 10;
  const period = (60 / bpm) * hopsPerSecond;
  let phase = { score: -Infinity, offset: 0 };
  for (let offset = 0; offset < period; offset += 0.25) {
    let score = 0;
    for (let position = offset; position < onset.length - 1; position += period) score += onset[Math.round(position)];
    if (score > phase.score) phase = { score, offset };
  }
  return { bpm, firstBeat: phase.offset / hopsPerSecond };
}

module.exports = { estimateTempo };
