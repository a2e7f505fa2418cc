'use strict';

// What the report draws of each track around a transition, measured while
// both tracks are in memory: each whole track as a waveform overview with
// what is known of its grid and analysis (report-analysis.js), and
// each track's level, band levels and beats in mix time over the overlap
// and the context either side of it.
//
// Inside the overlap a track's curves are measured on its part of the
// render (overlap-parts.js), so its fades, filters and the peak ceiling
// show; outside it, on its file where the mix plays it. Without the parts a
// track's curves inside the overlap are read from its file at its tempo
// ratio, before the transition's fades and filters.

const { momentaryLoudness } = require('./loudness');
const { bandLevels } = require('./bands');
const { trackFacts } = require('./report-analysis');

const HOP_SECONDS = 0.1;
const OVERVIEW_COLUMNS = 600;

/** Each column's lowest and highest sample of the channels' average, for a waveform overview. */
function waveformOverview(track, columns = OVERVIEW_COLUMNS) {
  const frames = track.channels[0].length;
  const low = new Array(columns).fill(0);
  const high = new Array(columns).fill(0);
  for (let column = 0; column < columns; column += 1) {
    const from = Math.floor((column * frames) / columns);
    const to = Math.max(from + 1, Math.floor(((column + 1) * frames) / columns));
    let min = 0;
    let max = 0;
    for (let i = from; i < Math.min(to, frames); i += 1) {
      let sum = 0;
      for (const channel of track.channels) sum += channel[i];
      const value = sum / track.channels.length;
      if (value < min) min = value;
      if (value > max) max = value;
    }
    low[column] = Math.round(min * 1000) / 1000;
    high[column] = Math.round(max * 1000) / 1000;
  }
  return { low, high, duration: frames / track.sampleRate };
}

/**
 * Where each track plays in the mix: source seconds for a mix time, or
 * null where the track is not heard. `overlap` is [start, end] in mix
 * seconds; `result` holds the plan in full-track seconds.
 */
function placements(result, [overlapStart, overlapEnd]) {
  const r = result;
  return {
    outgoing: (t) => {
      if (t < overlapStart) return r.outgoingStart - (overlapStart - t);
      if (t <= overlapEnd) return r.outgoingStart + (t - overlapStart) * r.outgoingTempoRatio;
      return null;
    },
    incoming: (t) => {
      if (t < overlapStart) return null;
      if (t <= overlapEnd) return r.incomingStart + (t - overlapStart) * r.incomingTempoRatio;
      return r.incomingResume + (t - overlapEnd);
    },
  };
}

/** Mix times of a track's beats: `place` inverted, for the stretch the mix plays of it. */
function beatsInMix(beats, downbeats, role, result, [overlapStart, overlapEnd]) {
  const r = result;
  const downs = new Set(downbeats.map((t) => Math.round(t * 1000)));
  const out = [];
  for (const beat of beats) {
    let t = null;
    if (role === 'outgoing') {
      if (beat <= r.outgoingStart) t = overlapStart - (r.outgoingStart - beat);
      else if (beat <= r.outgoingResume) t = overlapStart + (beat - r.outgoingStart) / r.outgoingTempoRatio;
    } else if (beat >= r.incomingStart) {
      t = beat <= r.incomingResume ? overlapStart + (beat - r.incomingStart) / r.incomingTempoRatio : overlapEnd + (beat - r.incomingResume);
    }
    if (t !== null) out.push({ time: t, downbeat: downs.has(Math.round(beat * 1000)) });
  }
  return out;
}

/**
 * The track as the mix places it over mix seconds [from, to): its part of
 * the overlap where there is one, else its file read at the place `place`
 * gives (linearly interpolated), silence where it is not heard. At the
 * part's rate and channel count when there is a part.
 */
function trackInMixTime(track, place, from, to, overlap, part) {
  const rate = part ? part.sampleRate : track.sampleRate;
  const channelCount = part ? part.channels.length : track.channels.length;
  const frames = Math.max(1, Math.round((to - from) * rate));
  const length = track.channels[0].length;
  return Array.from({ length: channelCount }, (_, c) => {
    const channel = track.channels[c % track.channels.length];
    const out = new Float32Array(frames);
    for (let i = 0; i < frames; i += 1) {
      const t = from + i / rate;
      if (part && t >= overlap[0] && t < overlap[1]) {
        const j = Math.floor((t - overlap[0]) * rate);
        out[i] = j < part.channels[c].length ? part.channels[c][j] : 0;
        continue;
      }
      const source = place(t);
      if (source === null) continue;
      const position = source * track.sampleRate;
      const k = Math.floor(position);
      if (k < 0 || k >= length - 1) continue;
      out[i] = channel[k] + (channel[k + 1] - channel[k]) * (position - k);
    }
    return out;
  });
}

/** Analysis times every HOP_SECONDS over mix seconds [from, to]. */
function hopTimes(from, to) {
  const times = [];
  for (let t = from; t <= to + 1e-9; t += HOP_SECONDS) times.push(Math.round(t * 1000) / 1000);
  return times;
}

/** Level and band curves of `channels` (starting at mix second `from`) at mix times `times`. */
function curves(channels, sampleRate, from, times, splits) {
  const local = times.map((t) => t - from);
  const round = (values) => values.map((v) => Math.round(v * 10) / 10);
  const bands = bandLevels(channels, sampleRate, local, splits);
  return {
    loudness: round(momentaryLoudness(channels, sampleRate, local)),
    bands: { low: round(bands.low), mid: round(bands.mid), high: round(bands.high) },
  };
}

/**
 * The view of one transition from `current` to `next` (decoded tracks),
 * whose overlap spans mix seconds `overlap`, over `contextSeconds` either
 * side. `splits` are the engine's { lowSplitHz, highSplitHz }; `parts`,
 * if given, { outgoing, incoming, sampleRate }: each track's part of the
 * overlap.
 */
function transitionView({ current, next, result, overlap, contextSeconds, splits, parts = null }) {
  const from = overlap[0] - contextSeconds;
  const to = overlap[1] + contextSeconds;
  const times = hopTimes(from, to);
  const place = placements(result, overlap);
  const view = { times, splits, separated: Boolean(parts), overview: {}, beats: {}, facts: {} };
  for (const [role, track] of [['outgoing', current], ['incoming', next]]) {
    view.overview[role] = waveformOverview(track);
    view.facts[role] = trackFacts(track);
    const part = parts && { channels: parts[role], sampleRate: parts.sampleRate };
    const signal = trackInMixTime(track, place[role], from, to, overlap, part);
    view[role] = curves(signal, part ? part.sampleRate : track.sampleRate, from, times, splits);
    view.beats[role] = beatsInMix(track.beats, track.downbeats, role, result, overlap).filter((b) => b.time >= from && b.time <= to);
  }
  return view;
}

module.exports = { transitionView, curves, placements, beatsInMix, waveformOverview, HOP_SECONDS };
