'use strict';

// What the report knows of each track beyond its audio: where its beat grid
// came from and, for an analysed track, the analysis (tempo, key, loudness,
// confidences, per-bar energy, tempo changes and the cue windows that bound
// its body). Kept while the track is in memory as a small record of facts
// (trackFacts) and written out in words (trackFactsHtml); the drawings on
// the track's waveform overview are report-tracks.js's.
//
// Only what is known is shown: a track whose grid came from a beat file or
// from flags was not analysed, so it has no key, loudness, energy or body.

const path = require('node:path');
const { clockText, fixedText } = require('./number-text');
const { escapeHtml } = require('./html');

// An overlap edge this close to a cue counts as on it (the engine's times
// and the analysis's downbeats are each rounded differently).
const ON_CUE_SECONDS = 0.05;
// Stretches further than this from the grid's tempo are marked as off it.
const OFF_GRID_BPM = 0.1;

const milliseconds = (t) => Math.round(t * 1000) / 1000;

/** Median of the gaps between successive times, or 0 with fewer than two. */
function medianGap(times) {
  const gaps = [];
  for (let i = 1; i < times.length; i += 1) gaps.push(times[i] - times[i - 1]);
  if (gaps.length === 0) return 0;
  gaps.sort((a, b) => a - b);
  return gaps[Math.floor(gaps.length / 2)];
}

/**
 * The track's steady stretches when the analysis reports tempo changes:
 * [{ from, to, bpm }] in track seconds. The stretch before the first change
 * has no reported tempo; it is read from the analysis's own beats there.
 */
function tempoStretches(analysis, duration) {
  const changes = analysis.tempoChanges;
  if (changes.length === 0) return [];
  const firstBeats = analysis.beats.filter((t) => t < changes[0].time);
  const gap = medianGap(firstBeats);
  const stretches = gap > 0 ? [{ from: 0, to: changes[0].time, bpm: 60 / gap }] : [{ from: 0, to: changes[0].time, bpm: null }];
  changes.forEach((change, i) => {
    stretches.push({ from: change.time, to: i + 1 < changes.length ? changes[i + 1].time : duration, bpm: change.bpm });
  });
  return stretches.map((s) => ({ from: milliseconds(s.from), to: milliseconds(s.to), bpm: s.bpm === null ? null : Math.round(s.bpm * 100) / 100 }));
}

/**
 * The facts the report shows of a loaded track (`track.origin` as
 * tracks.js sets it; a track without one was handed over by the caller).
 * Times are in the track's own seconds.
 */
function trackFacts(track) {
  const duration = track.channels[0].length / track.sampleRate;
  const origin = track.origin || { kind: 'given' };
  const facts = {
    origin: { kind: origin.kind },
    duration,
    bpm: track.bpm,
    beatCount: track.beats.length,
    downbeats: track.downbeats.map(milliseconds),
  };
  if (origin.file) facts.origin.file = path.basename(origin.file);
  if (origin.where) facts.origin.where = origin.where;
  if (origin.kind === 'analysis') {
    const a = origin.analysis;
    facts.origin.cueWindows = origin.cueWindows !== false;
    facts.analysis = {
      beatsPerBar: a.beatsPerBar,
      key: a.key,
      loudnessLufs: a.loudnessLufs,
      confidence: a.confidence,
      barEnergy: a.barEnergy.map((v) => Math.round(v * 10) / 10),
      cues: a.cues,
      stretches: tempoStretches(a, duration),
    };
  }
  return facts;
}

/** Where the grid came from, in words. */
function originText(facts) {
  const o = facts.origin;
  const notAnalysed = 'not analysed, so its key, loudness, bar energy and body are not known';
  switch (o.kind) {
    case 'analysis':
      return 'analysed from the audio (no beat file)';
    case 'beat file':
      return `from the beat file ${escapeHtml(o.file)}; ${notAnalysed}`;
    case 'regular':
      return `a regular grid from the tempo given by hand (--bpm or the playlist's "bpm"); ${notAnalysed}`;
    case 'inline':
      return `beat lists given in the playlist (${escapeHtml(o.where)}); ${notAnalysed}`;
    case 'generated':
      return `exact, from the generator that made the track; ${notAnalysed}`;
    default:
      return `given with the track by the program that called Segue; ${notAnalysed}`;
  }
}

/**
 * Where the overlap [start, end] (track seconds) lies against the body
 * [mixIn, mixOut]: inside it, or how far past either end.
 */
function bodyVerdict(cues, [start, end]) {
  const outside = [];
  if (start > cues.mixOut - ON_CUE_SECONDS || end < cues.mixIn + ON_CUE_SECONDS) return { inside: false, text: 'lies outside the body' };
  if (start < cues.mixIn - ON_CUE_SECONDS) outside.push(`starts ${fixedText(cues.mixIn - start, 2)} s before the body`);
  if (end > cues.mixOut + ON_CUE_SECONDS) outside.push(`ends ${fixedText(end - cues.mixOut, 2)} s after the body`);
  return outside.length === 0 ? { inside: true, text: 'lies inside the body' } : { inside: false, text: outside.join(' and ') };
}

function confidenceText(confidence) {
  return ['tempo', 'beats', 'downbeats', 'key'].map((name) => `${name} ${fixedText(confidence[name], 2)}`).join(', ');
}

const stretchTempoText = (stretch) => (stretch.bpm === null ? 'no steady tempo' : `${fixedText(stretch.bpm, 2)} BPM`);

/**
 * Whether a stretch plays at another tempo than the grid's `bpm` (the
 * tempo the engine is given for the whole track): there the grid's tempo
 * does not describe the track.
 */
function offGridTempo(stretch, bpm) {
  return stretch.bpm === null || Math.abs(stretch.bpm - bpm) > OFF_GRID_BPM;
}

/** The stretches in words, and where the overlap falls in one at another tempo than the grid's. */
function stretchesText(stretches, bpm, [start, end]) {
  const list = stretches.map((s, i) => `${stretchTempoText(s)} ${i === 0 ? 'up to' : `from ${clockText(s.from)} to`} ${clockText(s.to)}`).join('; ');
  const met = stretches.filter((s) => offGridTempo(s, bpm) && s.from < end && s.to > start);
  if (met.length === 0) return list;
  return `${list}; <strong>the overlap plays in ${met.map(stretchTempoText).join(' and ')}, not the grid's ${fixedText(bpm, 2)} BPM</strong>`;
}

/**
 * The track's facts as a list of labelled lines; `overlap` is the stretch
 * of the track in the transition, [start, end] in track seconds.
 */
function trackFactsHtml(facts, overlap) {
  const item = (label, text, cls = '') => `<li${cls ? ` class="${cls}"` : ''}><span class="fact">${label}</span> ${text}</li>`;
  const a = facts.analysis;
  const bars = `${facts.downbeats.length} bar${facts.downbeats.length === 1 ? '' : 's'}`;
  const items = [];
  if (a) {
    items.push(item('tempo', `${fixedText(facts.bpm, 2)} BPM, ${a.beatsPerBar} beats to the bar, ${bars}`));
    items.push(item('key', a.key ? `${escapeHtml(a.key.name)} (Camelot ${escapeHtml(a.key.camelot)})` : 'none (silence)'));
    items.push(item('loudness', `${fixedText(a.loudnessLufs, 1).replace('-', '&minus;')} LUFS integrated`));
    items.push(item('confidence', confidenceText(a.confidence)));
    items.push(item('grid', originText(facts)));
    items.push(item('tempo changes', a.stretches.length === 0 ? 'none: one steady tempo over the whole track' : stretchesText(a.stretches, facts.bpm, overlap)));
    const verdict = bodyVerdict(a.cues, overlap);
    const unused = facts.origin.cueWindows ? '' : ' (not used to choose the overlap: --no-cue-windows)';
    items.push(
      item(
        'body',
        `${clockText(a.cues.mixIn)} (mix in) to ${clockText(a.cues.mixOut)} (mix out)${unused}; the overlap, ${clockText(overlap[0])} to ${clockText(overlap[1])}, <strong>${verdict.text}</strong>`,
        verdict.inside ? 'verdict inside' : 'verdict outside',
      ),
    );
  } else {
    items.push(item('tempo', `${fixedText(facts.bpm, 2)} BPM, ${facts.beatCount} beats, ${bars}`));
    items.push(item('grid', originText(facts)));
  }
  return `<ul class="facts">${items.join('')}</ul>`;
}

module.exports = { trackFacts, trackFactsHtml, bodyVerdict, tempoStretches, offGridTempo };
