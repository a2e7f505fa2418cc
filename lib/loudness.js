'use strict';

// Momentary loudness (ITU-R BS.1770 K-weighting, 400 ms blocks, LUFS) as a
// curve over time, for the report's level chart. Momentary rather than the
// 3 s short-term window: a transition's gain glides and bass swaps happen
// within a bar or two, and a 3 s window would smear them over the chart.
//
// The two K-weighting stages are designed for the signal's own rate from
// their analogue prototypes (the shelf's and the high-pass' centre, gain and
// Q, as libebur128 derives them), so the curve reads the same at 8 kHz as at
// 48 kHz. Every channel counts with weight 1 (no surround weighting).

const BLOCK_SECONDS = 0.4;
const SILENCE_LUFS = -70; // the absolute gate of BS.1770: quieter blocks count as silence

/** The two biquads of the K-weighting filter at `sampleRate`, as { b: [3], a: [3] } with a[0] = 1. */
function kWeighting(sampleRate) {
  let f0 = 1681.974450955533;
  const G = 3.999843853973347;
  let Q = 0.7071752369554196;
  let K = Math.tan((Math.PI * f0) / sampleRate);
  const Vh = Math.pow(10, G / 20);
  const Vb = Math.pow(Vh, 0.4996667741545416);
  let a0 = 1 + K / Q + K * K;
  const shelf = {
    b: [(Vh + (Vb * K) / Q + K * K) / a0, (2 * (K * K - Vh)) / a0, (Vh - (Vb * K) / Q + K * K) / a0],
    a: [1, (2 * (K * K - 1)) / a0, (1 - K / Q + K * K) / a0],
  };
  f0 = 38.13547087602444;
  Q = 0.5003270373238773;
  K = Math.tan((Math.PI * f0) / sampleRate);
  a0 = 1 + K / Q + K * K;
  const highPass = { b: [1, -2, 1], a: [1, (2 * (K * K - 1)) / a0, (1 - K / Q + K * K) / a0] };
  return [shelf, highPass];
}

function biquad(input, { b, a }) {
  const out = new Float64Array(input.length);
  let x1 = 0;
  let x2 = 0;
  let y1 = 0;
  let y2 = 0;
  for (let i = 0; i < input.length; i += 1) {
    const x = input[i];
    const y = b[0] * x + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    out[i] = y;
  }
  return out;
}

/** Running sums of the K-weighted power summed over channels: prefix[i] covers frames [0, i). */
function weightedPowerPrefix(channels, sampleRate) {
  const stages = kWeighting(sampleRate);
  const frames = channels[0].length;
  const prefix = new Float64Array(frames + 1);
  const power = new Float64Array(frames);
  for (const channel of channels) {
    const weighted = stages.reduce((signal, stage) => biquad(signal, stage), channel);
    for (let i = 0; i < frames; i += 1) power[i] += weighted[i] * weighted[i];
  }
  for (let i = 0; i < frames; i += 1) prefix[i + 1] = prefix[i] + power[i];
  return prefix;
}

/**
 * Momentary loudness of `channels` at each time of `times` (seconds from
 * the first frame), over the 400 ms block centred there; blocks reaching
 * past either end are cut to the audio there is. Values are LUFS, at least
 * SILENCE_LUFS.
 */
function momentaryLoudness(channels, sampleRate, times) {
  const prefix = weightedPowerPrefix(channels, sampleRate);
  const frames = channels[0].length;
  const half = Math.round((BLOCK_SECONDS * sampleRate) / 2);
  return times.map((time) => {
    const centre = Math.round(time * sampleRate);
    const from = Math.max(0, centre - half);
    const to = Math.min(frames, centre + half);
    if (to <= from) return SILENCE_LUFS;
    const meanSquare = (prefix[to] - prefix[from]) / (to - from);
    return Math.max(SILENCE_LUFS, -0.691 + 10 * Math.log10(meanSquare || 1e-30));
  });
}

module.exports = { momentaryLoudness, kWeighting, biquad, BLOCK_SECONDS, SILENCE_LUFS };
