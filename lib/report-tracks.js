'use strict';

// The report's pictures of whole tracks: each track of a transition as a
// waveform overview with the overlap and the part the mix plays marked, and
// the whole set with every track and overlap on the mix's timeline.

const { clockText, fixedText } = require('./number-text');
const { escapeHtml } = require('./html');

const VIEW_HEIGHT = 100;

function percent(value, whole) {
  return `${((Math.min(whole, Math.max(0, value)) / whole) * 100).toFixed(3)}%`;
}

/** One whole track: its waveform, faint where the mix does not play it, with the overlap shaded. */
function trackOverviewHtml({ role, cls, name, overview, played, overlap, verb }) {
  const columns = overview.high.length;
  const y = (v) => (VIEW_HEIGHT / 2 - v * (VIEW_HEIGHT / 2 - 2)).toFixed(1);
  let d = `M0 ${y(overview.high[0])}`;
  for (let i = 1; i < columns; i += 1) d += `L${i} ${y(overview.high[i])}`;
  for (let i = columns - 1; i >= 0; i -= 1) d += `L${i} ${y(overview.low[i])}`;
  d += 'Z';
  const x = (t) => ((Math.min(overview.duration, Math.max(0, t)) / overview.duration) * columns).toFixed(2);
  const unplayed = [
    [0, played[0]],
    [played[1], overview.duration],
  ]
    .filter(([a, b]) => b > a)
    .map(([a, b]) => `<rect class="unplayed" x="${x(a)}" y="0" width="${(x(b) - x(a)).toFixed(2)}" height="${VIEW_HEIGHT}"/>`)
    .join('');
  const mark = `<rect class="overlap" x="${x(overlap[0])}" y="0" width="${Math.max(0.5, x(overlap[1]) - x(overlap[0])).toFixed(2)}" height="${VIEW_HEIGHT}"><title>overlap: ${fixedText(overlap[0], 2)} s to ${fixedText(overlap[1], 2)} s</title></rect>`;
  return `
      <div class="track-overview ${cls}" data-track="${role}">
        <div class="track-title"><span class="key ${cls}">${role}</span> <span class="track-name">${escapeHtml(name)}</span>
          <span class="dim">${clockText(overview.duration)}; ${verb} ${clockText(overlap[0])} to ${clockText(overlap[1])}</span></div>
        <div class="wave">
          <svg viewBox="0 0 ${columns} ${VIEW_HEIGHT}" preserveAspectRatio="none" role="img" aria-label="Waveform of ${escapeHtml(name)}">
            <path class="waveform" d="${d}"/>${unplayed}${mark}</svg>
        </div>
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
      played: [0, r.outgoingResume],
      overlap: [r.outgoingStart, r.outgoingResume],
      verb: 'fades out',
    }),
    trackOverviewHtml({
      role: 'incoming',
      cls: 'in',
      name: transition.incoming,
      overview: view.overview.incoming,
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
