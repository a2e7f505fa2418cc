'use strict';

// A second-order Butterworth high-pass (the cookbook biquad), for reading
// levels without the infrasonic part of a signal. Decoded recordings can
// carry a large DC offset or a slow infrasonic wander (tenths of full scale
// on some masters), which is inaudible but dominates a mean square; and the
// engine's open high-pass filters sit at this same 20 Hz, so a render can
// drop exactly that part of a source.

const INFRASONIC_HZ = 20;

function coefficients(sampleRate, hz) {
  const omega = (2 * Math.PI * hz) / sampleRate;
  const c = Math.cos(omega);
  const alpha = Math.sin(omega) / Math.SQRT2;
  const a0 = 1 + alpha;
  return { b0: (1 + c) / 2 / a0, b1: -(1 + c) / a0, b2: (1 + c) / 2 / a0, a1: (-2 * c) / a0, a2: (1 - alpha) / a0 };
}

/**
 * `samples` high-passed at `hz` (20 by default), run from the first sample
 * to the last from a silent state; with `backwards`, from the last to the
 * first (same magnitude response, so levels compare either way). Returns a
 * new Float64Array of the same length.
 */
function highPass(samples, sampleRate, { hz = INFRASONIC_HZ, backwards = false } = {}) {
  const { b0, b1, b2, a1, a2 } = coefficients(sampleRate, hz);
  const n = samples.length;
  const out = new Float64Array(n);
  let x1 = 0;
  let x2 = 0;
  let y1 = 0;
  let y2 = 0;
  for (let k = 0; k < n; k += 1) {
    const i = backwards ? n - 1 - k : k;
    const x = samples[i];
    const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    out[i] = y;
  }
  return out;
}

/**
 * Frames the filter needs to forget its start: its poles decay by e^-10
 * (about 1e-4 of a DC step) in this long.
 */
function settleFrames(sampleRate, hz = INFRASONIC_HZ) {
  return Math.ceil((10 * Math.SQRT2 * sampleRate) / (2 * Math.PI * hz));
}

module.exports = { highPass, settleFrames, INFRASONIC_HZ };
