'use strict';

// What the render did at one edge of the overlap, read against the source
// under it: the gain it left there, and whether it dropped the source's
// band below 20 Hz.
//
// Some decoded masters carry a DC offset or an infrasonic wander of several
// tenths of full scale, and the render's open high-pass filters (20 Hz,
// where a bass swap or a filtered blend leaves them) drop that band from
// the overlap while the source next to it keeps it. Compared with the raw
// source, such an edge reads as a cut of up to 14 dB that nobody hears
// (and the stitch used to turn it into a real one); and the band itself,
// faded in or out over the few milliseconds of a crossfade, is a thump,
// where over a second it is as inaudible as the band. So each edge is compared with both readings
// of its source, as it is and high-passed as the engine filters, and the
// closer one gives the gain; where it is the high-passed one and the source
// has enough of the band to matter, the stitch puts the band back into the
// overlap's outer second, fading towards its inside.

// Below this mean square (-100 dBFS) a window is silence, and a gain
// measured against it means nothing: the join keeps unity there.
const SILENCE_MEAN_SQUARE = 1e-10;
const MIN_GAIN = 1e-4;
// A measured gain this close to unity is unity: where the render did not
// change the level, the sources pass through the join bit for bit.
const UNITY_TOLERANCE_DB = 0.1;
// Below these the source's slow part is too small to be heard stepping:
// 1e-3 of full scale (-60 dBFS), or a tenth (-20 dB) of the music above it.
const SLOW_FLOOR = 1e-3;
const SLOW_RELATIVE = 0.1;

function sums(overlap, source, from, to) {
  const out = { overlap: 0, source: 0, cross: 0 };
  for (let c = 0; c < overlap.length; c += 1) {
    for (let i = from; i < to; i += 1) {
      const y = overlap[c][i];
      const x = source[c][i];
      out.overlap += y * y;
      out.source += x * x;
      out.cross += x * y;
    }
  }
  return out;
}

/**
 * How far the edge is from a reading of its source. An unstretched edge is
 * the source's own waveform times a gain: the residual of the best fit. A
 * stretched one keeps only the source's level, but its slow part still
 * follows the source's, so the distance of the window means, the source's
 * scaled by the energy ratio.
 */
function distance(overlap, source, stretched, from, to) {
  const s = sums(overlap, source, from, to);
  if (!stretched) return s.source > 0 ? s.overlap - (s.cross * s.cross) / s.source : s.overlap;
  const gain = s.source > 0 ? Math.sqrt(s.overlap / s.source) : 0;
  return overlap.reduce((total, channel, c) => total + Math.abs(mean(channel, from, to) - gain * mean(source[c], from, to)), 0);
}

function mean(samples, from, to) {
  let sum = 0;
  for (let i = from; i < to; i += 1) sum += samples[i];
  return sum / (to - from);
}

/**
 * Reads one edge. `overlap`, `source` and `high` (the source high-passed at
 * 20 Hz as the engine filters it) are per channel in time order over the
 * same frames; the edge window is frames [from, to). Returns { gain, linear
 * and at most 1, dropped: whether the render took the band below 20 Hz out,
 * audible: whether the source has enough of that band for its loss to be
 * heard stepping }.
 *
 * The gain is an energy ratio, not a least-squares fit, because a
 * time-stretched edge has the source's level but not its phase: a fit
 * would read the decorrelation as a lower gain.
 */
function readEdge({ overlap, source, high, stretched, from, to }) {
  const dropped = distance(overlap, high, stretched, from, to) < distance(overlap, source, stretched, from, to);
  const reference = sums(overlap, dropped ? high : source, from, to);
  const samples = overlap.length * (to - from);
  let gain = 1;
  if (reference.source / samples >= SILENCE_MEAN_SQUARE && reference.overlap / samples >= SILENCE_MEAN_SQUARE) {
    // The render never raises the level at an edge (its fades and trims end
    // at unity and the ceiling only lowers): a reading above unity is the
    // other track or a filter's low end filling a quiet window, not a gain.
    gain = Math.min(1, Math.max(MIN_GAIN, Math.sqrt(reference.overlap / reference.source)));
    if (Math.abs(20 * Math.log10(gain)) < UNITY_TOLERANCE_DB) gain = 1;
  }
  // The offset in the window against the music above 20 Hz.
  const slowRms = Math.sqrt(source.reduce((total, channel) => total + mean(channel, from, to) ** 2, 0) / source.length);
  const musicRms = Math.sqrt(sums(high, high, from, to).source / samples);
  const audible = slowRms >= SLOW_FLOOR && slowRms >= SLOW_RELATIVE * musicRms;
  return { gain, dropped, audible };
}

module.exports = { readEdge };
