'use strict';

// The tempo a track has where its overlap lies. The engine stretches a
// track by the ratio of the tempos it is given, one per track; an analysed
// track whose tempo changes (`tempoChanges` [{ time, bpm }]) has one main
// tempo (its longest steady stretch), which is wrong wherever another
// stretch holds the overlap: a track at 126 BPM mixed out before it turns
// 132 was sped up by 8 % to reach 132. A track plays two roles in a mix,
// incoming and then outgoing, each with its own window, so the tempo is
// chosen per role: the stretch holding the cue (where the outgoing track is
// left by, where the incoming track enters from), with the window narrowed
// to that stretch when it reaches into another. Windows are only ever
// narrowed, so the overlap never lies outside a window the user gave.

const { fixedText, clockText } = require('./number-text');
const { longestConsumedSeconds } = require('./slice');

/** Seconds per beat of a least-squares line through `times` (at least two). */
function fittedPeriod(times) {
  const n = times.length;
  const meanIndex = (n - 1) / 2;
  const meanTime = times.reduce((sum, t) => sum + t, 0) / n;
  let covariance = 0;
  let variance = 0;
  times.forEach((t, i) => {
    covariance += (i - meanIndex) * (t - meanTime);
    variance += (i - meanIndex) ** 2;
  });
  return covariance / variance;
}

/**
 * The track's steady stretches, [{ start, end, bpm }] covering it end to
 * end. The changes list every stretch's tempo but the first; the main tempo
 * is the first's unless it is one of the changes', in which case the first
 * stretch's tempo is read off its beats.
 */
function tempoStretches(track, durationSeconds) {
  const changes = track.tempoChanges || [];
  if (changes.length === 0) return [{ start: 0, end: durationSeconds, bpm: track.bpm }];
  let firstBpm = track.bpm;
  if (changes.some((change) => change.bpm === track.bpm)) {
    const before = track.beats.filter((beat) => beat < changes[0].time);
    if (before.length >= 2) firstBpm = 60 / fittedPeriod(before);
  }
  const stretches = [{ start: 0, end: changes[0].time, bpm: firstBpm }];
  changes.forEach((change, i) => {
    stretches.push({ start: change.time, end: i + 1 < changes.length ? changes[i + 1].time : durationSeconds, bpm: change.bpm });
  });
  return stretches;
}

/**
 * Where the role's overlap can lie with `region`'s windows (or the engine's
 * default search without them), and its cue: the latest end for the
 * outgoing track, the earliest entry for the incoming one.
 */
function reachOf(role, region, durationSeconds, limits) {
  const longest = longestConsumedSeconds(limits);
  const { start, end } = region;
  if (role === 'outgoing') {
    const low = start ? start[0] : end ? end[0] - longest : durationSeconds - limits.outgoingSearchSeconds;
    const high = Math.min(durationSeconds, end ? end[1] : start ? start[1] + longest : durationSeconds);
    return { low: Math.max(0, low), high, cue: high };
  }
  const low = Math.max(0, start ? start[0] : end ? end[0] - longest : 0);
  const high = Math.min(durationSeconds, end ? end[1] : (start ? start[1] : limits.incomingSearchSeconds) + longest);
  return { low, high, cue: low };
}

function intersect(window, low, high) {
  return window ? [Math.max(window[0], low), Math.min(window[1], high)] : [low, high];
}

/**
 * The tempo for `track` in `role` ('outgoing' or 'incoming') with windows
 * `region` { start?, end? } (full-track seconds): { bpm, region, note }.
 * The region is the one given unless it reached across a tempo change;
 * `note` is '' when the tempo is the track's main one and nothing changed.
 */
function roleTempo(track, role, region, limits) {
  const duration = track.channels[0].length / track.sampleRate;
  const stretches = tempoStretches(track, duration);
  if (stretches.length === 1) return { bpm: track.bpm, region, note: '' };
  const { low, high, cue } = reachOf(role, region, duration, limits);
  // The outgoing cue ends the overlap, so a change right on it belongs to the stretch before.
  const holds = (s) => (role === 'outgoing' ? s.start < cue && cue <= s.end : s.start <= cue && cue < s.end);
  const stretch = stretches.find(holds) || stretches[stretches.length - 1];
  const name = track.name || `the ${role} track`;
  const where = `${clockText(stretch.start)} to ${clockText(stretch.end)}`;
  const differs = stretch.bpm !== track.bpm;
  const tempoText = `${fixedText(stretch.bpm, 2)} BPM (its main tempo is ${fixedText(track.bpm, 2)} BPM)`;
  if (low >= stretch.start && high <= stretch.end) {
    const note = differs ? `${name} plays at ${tempoText} from ${where}, where its ${role} overlap lies; matched at that tempo.` : '';
    return { bpm: stretch.bpm, region, note };
  }
  const narrowed = { start: intersect(region.start, stretch.start, stretch.end), end: intersect(region.end, stretch.start, stretch.end) };
  const shortest = limits.minOverlapSeconds * (1 - limits.maxTempoRatioDeviation);
  const fits =
    narrowed.start[0] <= narrowed.start[1] && narrowed.end[0] <= narrowed.end[1] && narrowed.end[1] - narrowed.start[0] >= shortest;
  if (!fits) {
    return {
      bpm: track.bpm,
      region,
      note: `${name}'s ${role} window crosses a tempo change and leaves no room for an overlap within ${where} alone; matched at its main tempo, ${fixedText(track.bpm, 2)} BPM, which may not hold for the whole overlap.`,
    };
  }
  const tempo = differs ? `at ${tempoText}` : `at ${fixedText(stretch.bpm, 2)} BPM`;
  return {
    bpm: stretch.bpm,
    region: narrowed,
    note: `${name}'s tempo changes inside its ${role} window; the overlap was kept within ${where}, where it plays ${tempo}.`,
  };
}

module.exports = { roleTempo, tempoStretches };
