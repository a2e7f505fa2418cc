'use strict';

// Each track's own part of a rendered overlap, for the report's per-track
// level and band charts: renderTransition returns only the sum.
//
// The overlap is rendered a second time with the incoming track's samples
// negated. Everything the planner measures (levels, spectra, flux,
// loudness) and the beat grid are blind to the sign, so the plan is the
// same; filters, fades and gains are linear and the stretcher treats a
// negated input as a phase shift of half a turn, so
//   sum = c1 (out + in),  difference = c2 (out - in),
// with c1, c2 the peak ceiling's one gain for each render. Their ratio k =
// c1 / c2 is 1 when neither render reached the ceiling; otherwise it is
// read where the incoming track has not yet faded in (the first 50 ms).
// Then c1·out = (sum + k·difference) / 2 and c1·in = (sum - k·difference) / 2:
// each track as the mix plays it, ceiling included.

const PLAN_FIELDS = ['strategy', 'outgoingStart', 'incomingStart', 'duration', 'outgoingTempoRatio', 'incomingTempoRatio'];
const RATIO_SECONDS = 0.05;

function negated(source) {
  return { ...source, channels: source.channels.map((channel) => channel.map((value) => -value)) };
}

function peak(channels) {
  let value = 0;
  for (const channel of channels) for (const sample of channel) value = Math.max(value, Math.abs(sample));
  return value;
}

/** c1 / c2: 1 unless a render reached the ceiling, else the least-squares ratio over the first RATIO_SECONDS. */
function ceilingRatio(sum, difference, sampleRate, peakCeilingDb) {
  // The ceiling scales a render so its peak sits on the ceiling; one below it was left alone.
  const untouched = 10 ** (peakCeilingDb / 20) * 0.999;
  if (peak(sum) < untouched && peak(difference) < untouched) return 1;
  const frames = Math.min(sum[0].length, Math.max(1, Math.round(RATIO_SECONDS * sampleRate)));
  let cross = 0;
  let energy = 0;
  sum.forEach((channel, c) => {
    for (let i = 0; i < frames; i += 1) {
      cross += channel[i] * difference[c][i];
      energy += difference[c][i] * difference[c][i];
    }
  });
  return energy > 0 ? cross / energy : 1;
}

/**
 * { outgoing, incoming }: the planar channels of each track's part of the
 * overlap, from `raw` (the render) and `flipped` (the render with the
 * incoming track negated); null when the two plans differ, which would mean
 * the second render is not the same transition.
 */
function overlapParts(raw, flipped, peakCeilingDb) {
  if (!flipped.rendered || PLAN_FIELDS.some((field) => raw[field] !== flipped[field])) return null;
  if (flipped.channels.length !== raw.channels.length || flipped.channels[0].length !== raw.channels[0].length) return null;
  const k = ceilingRatio(raw.channels, flipped.channels, raw.sampleRate, peakCeilingDb);
  const outgoing = raw.channels.map((channel, c) => channel.map((value, i) => (value + k * flipped.channels[c][i]) / 2));
  const incoming = raw.channels.map((channel, c) => channel.map((value, i) => (value - k * flipped.channels[c][i]) / 2));
  return { outgoing, incoming };
}

module.exports = { overlapParts, negated };
