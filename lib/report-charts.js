'use strict';

// The report's charts over the stretch of the mix around an overlap: level,
// band levels, both beat grids, the spectrogram and a time axis, all on one
// horizontal scale so they line up with each other and with the player.
//
// Each chart is an SVG whose drawing stretches to the page's width
// (viewBox 1000 wide, preserveAspectRatio none, strokes that do not scale)
// with every text in HTML beside it, so the text keeps its size on a phone
// as on a wide screen.

const { clockText, fixedText } = require('./number-text');
const { escapeHtml } = require('./html');

const VIEW_WIDTH = 1000;
const VIEW_HEIGHT = 100;

function niceStep(raw) {
  for (const step of [0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600]) if (step >= raw) return step;
  return 1200;
}

function minusText(value) {
  return value < 0 ? `&minus;${-value}` : `${value}`;
}

/** Horizontal position (0 to VIEW_WIDTH) of a mix time within `range` { from, to }. */
function xOf(range) {
  return (t) => ((t - range.from) / (range.to - range.from)) * VIEW_WIDTH;
}

/** Vertical position (0 at the top) of a value within [low, high]. */
function yOf(low, high) {
  return (value) => VIEW_HEIGHT * (1 - (Math.min(high, Math.max(low, value)) - low) / (high - low));
}

function overlapRect(range, overlap) {
  const x = xOf(range);
  const a = x(overlap[0]);
  return `<rect class="overlap-band" x="${a.toFixed(1)}" y="0" width="${(x(overlap[1]) - a).toFixed(1)}" height="${VIEW_HEIGHT}"/>`;
}

const PLAYHEAD = `<line class="playhead" x1="0" x2="0" y1="0" y2="${VIEW_HEIGHT}" vector-effect="non-scaling-stroke"/>`;

function svgLayer(inner, label) {
  return `<svg viewBox="0 0 ${VIEW_WIDTH} ${VIEW_HEIGHT}" preserveAspectRatio="none" role="img" aria-label="${escapeHtml(label)}">${inner}${PLAYHEAD}</svg>`;
}

/** Keys of a chart's lines, in HTML. */
function legendHtml(keys) {
  return keys.map(({ cls, label }) => `<span class="key ${cls}">${escapeHtml(label)}</span>`).join(' ');
}

/**
 * A line chart: `lines` [{ cls, label, times, values }] over `range`, with
 * the values' scale [low, high] labelled at `ticks` in `unit`.
 */
function lineChart({ kind, title, lines, range, overlap, low, high, ticks, unit }) {
  const x = xOf(range);
  const y = yOf(low, high);
  const grid = ticks.map((v) => `<path class="grid" d="M0 ${y(v).toFixed(1)}H${VIEW_WIDTH}" vector-effect="non-scaling-stroke"/>`).join('');
  const paths = lines
    .map(({ cls, times, values }) => {
      const points = [];
      times.forEach((t, i) => {
        if (t >= range.from && t <= range.to) points.push(`${x(t).toFixed(1)},${y(values[i]).toFixed(1)}`);
      });
      return `<polyline class="line ${cls}" points="${points.join(' ')}" vector-effect="non-scaling-stroke"/>`;
    })
    .join('');
  const labels = ticks.map((v) => yTickHtml((y(v) / VIEW_HEIGHT) * 100, `${minusText(v)}${v === ticks[0] ? ` ${unit}` : ''}`)).join('');
  return `
      <div class="chart ${kind}">
        <div class="chart-title">${title} ${legendHtml(lines)}</div>
        <div class="plot seek">${svgLayer(overlapRect(range, overlap) + grid + paths, title)}${labels}</div>
      </div>`;
}

/** Both beat grids as ticks in mix time, downbeats full height, on two rows. */
function beatChart({ beats, range, overlap }) {
  const x = xOf(range);
  const rows = [['outgoing', 'out', 0], ['incoming', 'in', VIEW_HEIGHT / 2]]
    .map(([role, cls, top]) => {
      const d = beats[role]
        .filter((b) => b.time >= range.from && b.time <= range.to)
        .map((b) => `M${x(b.time).toFixed(2)} ${b.downbeat ? top + 4 : top + 18}V${top + VIEW_HEIGHT / 2 - 4}`)
        .join('');
      return `<path class="beats ${cls}" data-role="${role}" d="${d}" vector-effect="non-scaling-stroke"/>`;
    })
    .join('');
  const middle = `<path class="grid" d="M0 ${VIEW_HEIGHT / 2}H${VIEW_WIDTH}" vector-effect="non-scaling-stroke"/>`;
  return `
      <div class="chart beat-grids">
        <div class="chart-title">Beat grids in mix time (long ticks: downbeats) ${legendHtml([
          { cls: 'out', label: 'outgoing (top)' },
          { cls: 'in', label: 'incoming (bottom)' },
        ])}</div>
        <div class="plot seek">${svgLayer(overlapRect(range, overlap) + middle + rows, 'Beat grids')}</div>
      </div>`;
}

/** Time labels under the charts, in mix time. */
function timeAxisHtml(range) {
  const step = niceStep((range.to - range.from) / 6);
  const labels = [];
  for (let t = Math.ceil(range.from / step) * step; t <= range.to; t += step) {
    const left = ((t - range.from) / (range.to - range.from)) * 100;
    if (left < 3 || left > 97) continue; // half a label would hang off the edge
    labels.push(`<span style="left:${left.toFixed(2)}%">${clockText(t).replace(/\.00$/, '')}</span>`);
  }
  return `<div class="time-axis" aria-label="mix time">${labels.join('')}</div>`;
}

/** Where the overlap lies, in words above the charts. */
function overlapLabelHtml(overlap) {
  return `<p class="overlap-label">Overlap (shaded): ${clockText(overlap[0])} to ${clockText(overlap[1])} in the mix, ${fixedText(overlap[1] - overlap[0], 2)} s.</p>`;
}

/** A label on a chart's value scale at `top` (percent of the plot's height), kept inside the plot. */
function yTickHtml(top, text, cls = '') {
  const edge = top < 8 ? ' at-top' : top > 92 ? ' at-bottom' : '';
  return `<span class="ytick${cls ? ` ${cls}` : ''}${edge}" style="top:${top.toFixed(2)}%">${text}</span>`;
}

module.exports = { lineChart, beatChart, timeAxisHtml, overlapLabelHtml, yTickHtml, svgLayer, overlapRect, xOf, yOf, niceStep, minusText, VIEW_WIDTH, VIEW_HEIGHT };
