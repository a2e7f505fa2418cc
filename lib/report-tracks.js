'use strict';

// The report's pictures of whole tracks: each track of a transition as a
// waveform overview with the overlap and the part the mix plays marked,
// with its grid's bars, and for an analysed track its body and bar energy; and
// the whole set with every track and overlap on the mix's timeline.

const { clockText, fixedText } = require('./number-text');
const { escapeHtml } = require('./html');
const { trackFactsHtml, offGridTempo } = require('./report-analysis');
const { timeAxisHtml, yTickHtml, yOf, minusText, VIEW_WIDTH, VIEW_HEIGHT } = require('./report-charts');

// Bar ticks are thinned to every 2nd, 4th, ... bar beyond this many, so that
// a long track's ticks stay apart at a phone's width.
const MAX_BAR_TICKS = 120;
const BAR_STEPS = [1, 2, 4, 8, 16, 32, 64];
// The foot of the bar energy scale, dBFS: near silence; quieter bars sit on it.
const ENERGY_FLOOR_DB = -60;
// An intro or outro shorter than this (a cue a hair from the track's edge) is not shaded.
const MIN_SHADED_SECONDS = 0.05;

function percent(value, whole) {
  return `${((Math.min(whole, Math.max(0, value)) / whole) * 100).toFixed(3)}%`;
}

/** A vertical mark at `x` (in the SVG's own units) across its whole height. */
function cueLine(cls, x, title) {
  return `<path class="${cls}" d="M${x} 0V${VIEW_HEIGHT}" vector-effect="non-scaling-stroke"><title>${title}</title></path>`;
}

/** A label at `left` percent along a strip, kept inside it at either edge. */
function edgeLabelHtml(cls, left, text) {
  const anchor = left < 12 ? ' at-left' : left > 88 ? ' at-right' : '';
  return `<span class="${cls}${anchor}" style="left:${left.toFixed(2)}%">${text}</span>`;
}

/** Horizontal position (0 to VIEW_WIDTH, as text) of a track second on a strip under a track of `duration` seconds. */
function stripX(duration) {
  return (t) => ((Math.min(duration, Math.max(0, t)) / duration) * VIEW_WIDTH).toFixed(1);
}

/**
 * The track's bars as ticks (every `step` bars, so that they stay apart at
 * a phone's width) and its tempo-change stretches shaded, over the whole
 * track.
 */
function barStripHtml(facts) {
  const x = stripX(facts.duration);
  const step = BAR_STEPS.find((n) => facts.downbeats.length / n <= MAX_BAR_TICKS) || BAR_STEPS[BAR_STEPS.length - 1];
  const ticks = facts.downbeats.filter((_, i) => i % step === 0).map((t) => `M${x(t)} 0V${VIEW_HEIGHT}`).join('');
  const stretches = facts.analysis ? facts.analysis.stretches : [];
  const shaded = stretches
    .map((s) =>
      offGridTempo(s, facts.bpm)
        ? `<rect class="tempo-stretch" x="${x(s.from)}" y="0" width="${(x(s.to) - x(s.from)).toFixed(1)}" height="${VIEW_HEIGHT}"><title>${s.bpm === null ? 'no steady tempo' : `${fixedText(s.bpm, 2)} BPM`} from ${clockText(s.from)}</title></rect>`
        : '',
    )
    .join('');
  const changes = stretches.slice(1).map((s) => cueLine('tempo-change', x(s.from), `tempo change at ${clockText(s.from)}`)).join('');
  const every = step === 1 ? 'each bar' : `every ${step} bars from the first downbeat`;
  const keys = [`<span class="key bar">downbeats, ${every}</span>`];
  if (stretches.length > 0) keys.push(`<span class="key tempo">tempo other than the grid's ${fixedText(facts.bpm, 2)} BPM</span>`);
  return `
        <div class="strip-title">${keys.join(' ')}</div>
        <div class="strip bars"><svg viewBox="0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}" preserveAspectRatio="none" role="img" aria-label="Bars">
          ${shaded}<path class="bar-ticks" data-step="${step}" d="${ticks}" vector-effect="non-scaling-stroke"/>${changes}</svg></div>`;
}

/** The analysis's level of each bar as steps over the whole track, on a dBFS scale. */
function energyStripHtml(facts) {
  const { barEnergy } = facts.analysis;
  const downbeats = facts.downbeats;
  const x = stripX(facts.duration);
  const y = yOf(ENERGY_FLOOR_DB, 0);
  const points = [];
  for (let i = 0; i < Math.min(barEnergy.length, downbeats.length); i += 1) {
    // The last bar lasts as long as the one before it, or to the track's end.
    const length = i + 1 < downbeats.length ? downbeats[i + 1] - downbeats[i] : i > 0 ? downbeats[i] - downbeats[i - 1] : facts.duration - downbeats[i];
    const level = y(barEnergy[i]).toFixed(1);
    points.push(`${x(downbeats[i])},${level} ${x(downbeats[i] + length)},${level}`);
  }
  const grid = [-20, -40].map((v) => `<path class="grid" d="M0 ${y(v).toFixed(1)}H${VIEW_WIDTH}" vector-effect="non-scaling-stroke"/>`).join('');
  const labels = [0, -40].map((v) => yTickHtml((y(v) / VIEW_HEIGHT) * 100, `${minusText(v)}${v === 0 ? ' dBFS' : ''}`)).join('');
  return `
        <div class="strip-title"><span class="key energy">bar energy (RMS of each bar)</span></div>
        <div class="strip energy"><svg viewBox="0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}" preserveAspectRatio="none" role="img" aria-label="Bar energy">
          ${grid}<polyline class="energy-line" points="${points.join(' ')}" vector-effect="non-scaling-stroke"/></svg>${labels}</div>`;
}

/**
 * One whole track: its waveform, faint where the mix does not play it, with
 * the overlap shaded; what is known of it (report-analysis.js) above, and
 * for an analysed track its body (between the cue windows) marked on the
 * waveform and its bar energy below; its bars and any tempo changes under
 * that, and the track's own time axis.
 */
function trackOverviewHtml({ role, cls, name, overview, facts, played, overlap, verb }) {
  const columns = overview.high.length;
  const y = (v) => (VIEW_HEIGHT / 2 - v * (VIEW_HEIGHT / 2 - 2)).toFixed(1);
  let d = `M0 ${y(overview.high[0])}`;
  for (let i = 1; i < columns; i += 1) d += `L${i} ${y(overview.high[i])}`;
  for (let i = columns - 1; i >= 0; i -= 1) d += `L${i} ${y(overview.low[i])}`;
  d += 'Z';
  const x = (t) => ((Math.min(overview.duration, Math.max(0, t)) / overview.duration) * columns).toFixed(2);
  // The overlap keeps half a column however short, so that it never vanishes.
  const span = (klass, a, b, title = '', least = 0) =>
    `<rect class="${klass}" x="${x(a)}" y="0" width="${Math.max(least, x(b) - x(a)).toFixed(2)}" height="${VIEW_HEIGHT}">${title ? `<title>${title}</title>` : ''}</rect>`;
  const unplayed = [
    [0, played[0]],
    [played[1], overview.duration],
  ]
    .filter(([a, b]) => b > a)
    .map(([a, b]) => span('unplayed', a, b))
    .join('');
  const mark = span('overlap', overlap[0], overlap[1], `overlap: ${fixedText(overlap[0], 2)} s to ${fixedText(overlap[1], 2)} s`, 0.5);
  let body = '';
  let cueLabels = '';
  const analysis = facts && facts.analysis;
  if (analysis) {
    const { mixIn, mixOut } = analysis.cues;
    body = [
      [0, mixIn],
      [mixOut, overview.duration],
    ]
      .filter(([a, b]) => b - a > MIN_SHADED_SECONDS)
      .map(([a, b]) => span('outside-body', a, b, 'outside the body'))
      .join('');
    body += cueLine('cue cue-in', x(mixIn), `mix in (body starts): ${fixedText(mixIn, 2)} s`) + cueLine('cue cue-out', x(mixOut), `mix out (body ends): ${fixedText(mixOut, 2)} s`);
    const left = (t) => (Math.min(overview.duration, Math.max(0, t)) / overview.duration) * 100;
    // One label along the top, the other along the foot: a short body would put them on each other.
    cueLabels = edgeLabelHtml('cue-label', left(mixIn), 'mix in') + edgeLabelHtml('cue-label at-foot', left(mixOut), 'mix out');
  }
  const keys = [`<span class="key ${cls}">overlap</span>`];
  if (analysis) {
    keys.push('<span class="key cue">body: mix in to mix out</span>');
    if (body.includes('outside-body')) keys.push('<span class="key outside">outside the body</span>');
  }
  return `
      <div class="track-overview ${cls}" data-track="${role}">
        <div class="track-title"><span class="key ${cls}">${role}</span> <span class="track-name">${escapeHtml(name)}</span>
          <span class="dim">${clockText(overview.duration)}; ${verb} ${clockText(overlap[0])} to ${clockText(overlap[1])}</span></div>
        ${facts ? trackFactsHtml(facts, overlap) : ''}
        <div class="strip-title">${keys.join(' ')}</div>
        <div class="wave">
          <svg viewBox="0 0 ${columns} ${VIEW_HEIGHT}" preserveAspectRatio="none" role="img" aria-label="Waveform of ${escapeHtml(name)}">
            <path class="waveform" d="${d}"/>${body}${unplayed}${mark}</svg>${cueLabels}
        </div>
        ${analysis ? energyStripHtml(facts) : ''}
        ${facts ? barStripHtml(facts) : ''}
        ${timeAxisHtml({ from: 0, to: overview.duration })}
      </div>`;
}

/** Both tracks of a transition, each whole, in its own time. */
function transitionTracksHtml(transition) {
  const r = transition.result;
  const view = transition.view;
  return [
    trackOverviewHtml({
      role: 'outgoing',
      cls: 'out',
      name: transition.outgoing,
      overview: view.overview.outgoing,
      facts: view.facts && view.facts.outgoing,
      played: [0, r.outgoingResume],
      overlap: [r.outgoingStart, r.outgoingResume],
      verb: 'fades out',
    }),
    trackOverviewHtml({
      role: 'incoming',
      cls: 'in',
      name: transition.incoming,
      overview: view.overview.incoming,
      facts: view.facts && view.facts.incoming,
      played: [r.incomingStart, view.overview.incoming.duration],
      overlap: [r.incomingStart, r.incomingResume],
      verb: 'fades in',
    }),
  ].join('');
}

/** Every track on the mix's timeline, as rows of bars with the overlaps marked. */
function setOverviewHtml(mix) {
  const rows = mix.tracks.map((track, index) => {
    const end = index < mix.transitions.length ? mix.transitions[index].mixOverlapEnd : mix.duration;
    return `<div class="set-row"><span class="set-bar" style="left:${percent(track.mixStart, mix.duration)};width:${percent(end - track.mixStart, mix.duration)}"></span><span class="set-name">${index + 1}. ${escapeHtml(track.name)} <span class="dim">from ${clockText(track.mixStart)}</span></span></div>`;
  });
  const overlaps = mix.transitions
    .map((t) => `<span class="set-overlap" style="left:${percent(t.mixOverlapStart, mix.duration)};width:${percent(t.mixOverlapEnd - t.mixOverlapStart, mix.duration)}"></span>`)
    .join('');
  return `<div class="set" role="img" aria-label="The whole mix">${overlaps}${rows.join('')}</div>`;
}

module.exports = { transitionTracksHtml, setOverviewHtml };
