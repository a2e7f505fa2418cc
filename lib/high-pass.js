'use strict';

// A second-order Butterworth high-pass (the cookbook biquad), for reading
// levels without the infrasonic part of a signal. Decoded recordings can
// carry a large DC offset or a slow infrasonic wander (tenths of full scale
// on some masters), which is inaudible but dominates a mean square; and the
// engine's open high-pass filters sit at this same 20 Hz, so a render can
// drop exactly that part of a source.

const INFRASONIC_HZ = 20;

const { biquad } = require('./loudness');

function coefficients(sampleRate, hz) {
  const omega = (2 * Math.PI * hz) / sampleRate;
  const c = Math.cos(omega);
  const alpha = Math.sin(omega) / Math.SQRT2;
  const a0 = 1 + alpha;
  return { b: [(1 + c) / 2 / a0, -(1 + c) / a0, (1 + c) / 2 / a0], a: [1, (-2 * c) / a0, (1 - alpha) / a0] };
}

/**
 * `samples` high-passed at `hz` (20 by default), run from the first sample
 * to the last from a silent state. Returns a new Float64Array of the same
 * length.
 */
function highPass(samples, sampleRate, hz = INFRASONIC_HZ) {
  return biquad(samples, coefficients(sampleRate, hz));
}

/**
 * Frames the filter needs to forget its start: its poles decay by e^-10
 * (about 1e-4 of a DC step) in this long.
 */
function settleFrames(sampleRate, hz = INFRASONIC_HZ) {
  return Math.ceil((10 * Math.SQRT2 * sampleRate) / (2 * Math.PI * hz));
}

module.exports = { highPass, settleFrames, INFRASONIC_HZ };
