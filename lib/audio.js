'use strict';

// Small operations on planar audio (arrays of Float32Array) that the
// stitching of a mix needs between the engine's overlaps.

const { loadCodec } = require('./engine');

/**
 * Maps channels onto `count` channels the way the engine does: equal counts
 * pass through, mono is copied to every channel, and a mono target averages.
 * Returns views where no new samples are needed.
 */
function mapChannels(channels, count) {
  if (channels.length === count) return channels;
  if (channels.length === 1) return Array.from({ length: count }, () => channels[0]);
  if (count === 1) {
    const frames = channels[0].length;
    const mono = new Float32Array(frames);
    for (const channel of channels) for (let i = 0; i < frames; i += 1) mono[i] += channel[i];
    for (let i = 0; i < frames; i += 1) mono[i] /= channels.length;
    return [mono];
  }
  throw new Error(`cannot map ${channels.length} channels onto ${count}`);
}

// Input frames read on each side of a piece before it is resampled, so
// that the resampler's filter sees the track's real audio at the piece's
// edges, as it does when the whole track is converted at once. Its reach
// in input frames grows with the ratio when the rate goes down (the
// filter's cut-off follows the lower rate); 1024 per step of ratio gives
// the samples of the whole track converted in one go to within the
// resampler's own float rounding (3e-8 at most, which moves with the
// alignment of its block convolution), measured from 8 to 192 kHz both ways.
const RESAMPLE_CONTEXT_FRAMES = 1024;

function gcd(a, b) {
  while (b) [a, b] = [b, a % b];
  return a;
}

/**
 * Frames [start, end) of `channels` at `fromRate`, converted to `toRate`
 * through the addon's resampler: output frames [round(start × r),
 * round(end × r)) of the whole track converted, r = toRate / fromRate.
 * Pieces cut at consecutive positions therefore join without gaps,
 * overlaps or a shift of the grid. Resolves with new channels (views at
 * equal rates).
 *
 * The resampler maps output frame j of its input onto input position
 * j × fromRate / toRate. The window handed to it starts on an input frame
 * that is also an output frame (a multiple of fromRate / gcd), so its
 * output frames lie on the whole track's grid.
 */
async function resampleRange(channels, fromRate, toRate, start, end) {
  if (fromRate === toRate) return channels.map((channel) => channel.subarray(start, end));
  const frames = channels[0].length;
  const divisor = gcd(fromRate, toRate);
  const period = fromRate / divisor;
  const context = RESAMPLE_CONTEXT_FRAMES * Math.ceil(fromRate / toRate);
  const from = Math.max(0, Math.floor((start - context) / period) * period);
  const to = Math.min(frames, end + context);
  const outStart = Math.round((start * toRate) / fromRate);
  const outEnd = Math.round((end * toRate) / fromRate);
  const lead = outStart - (from / period) * (toRate / divisor);
  const { resampleAudio } = loadCodec();
  const converted = await resampleAudio(
    channels.map((channel) => channel.subarray(from, to)),
    fromRate,
    toRate,
  );
  return converted.map((channel) => channel.subarray(lead, lead + Math.max(0, outEnd - outStart)));
}

module.exports = { mapChannels, resampleRange };
