'use strict';

// The report: one self-contained HTML file (no network, no external files)
// showing, for every transition of a render or a mix, what the transition
// did: the plan and the strategy in words, both whole tracks with the
// overlap marked, and over the overlap and some seconds either side each
// track's and the mix's level and band levels, both beat grids, a
// spectrogram of the mix and a player for that stretch of the mix.
// The page reflows from a phone's width to a wide screen.

const { spectrogramPng, rampTables } = require('./spectrogram');
const { fixedText, signedFixedText, clockText } = require('./number-text');
const { sliceLines } = require('./plan-text');
const { escapeHtml } = require('./html');
const { curves } = require('./transition-view');
const { BLOCK_SECONDS } = require('./loudness');
const { opusDataUrl } = require('./report-audio');
const { transitionTracksHtml, setOverviewHtml } = require('./report-tracks');
const { lineChart, beatChart, timeAxisHtml, overlapLabelHtml, yTickHtml, minusText, xOf, svgLayer, overlapRect, VIEW_WIDTH, VIEW_HEIGHT } = require('./report-charts');

// The spectrogram's pixels; the page scales it to the width it has.
const SPECTROGRAM_WIDTH = 800;
const SPECTROGRAM_HEIGHT = 240;
const FREQUENCY_TICKS = [50, 100, 200, 500, 1000, 2000, 5000, 10000];
const MAJOR_FREQUENCIES = new Set([100, 1000, 10000]);

function seconds(value) {
  return `${fixedText(value, 2)} s <span class="clock">(${clockText(value)})</span>`;
}

/** The tempo the outgoing track had before it was matched. */
function outgoingBpm(result) {
  return result.outgoingTempoRatio > 0 ? result.targetBpm / result.outgoingTempoRatio : result.targetBpm;
}

function planRows(transition) {
  const r = transition.result;
  const change = (r.outgoingTempoRatio - 1) * 100;
  return [
    ['Strategy', escapeHtml(r.strategy)],
    ['Length', `${r.beats} beats, ${fixedText(r.duration, 2)} s`],
    ['Tempo', `${fixedText(outgoingBpm(r), 1)} &rarr; ${fixedText(r.targetBpm, 1)} BPM (${signedFixedText(change, 1)} %)`],
    ['Tempo ratios', `outgoing &times;${fixedText(r.outgoingTempoRatio, 4)}, incoming &times;${fixedText(r.incomingTempoRatio, 4)}`],
    ['Outgoing start', seconds(r.outgoingStart)],
    ['Outgoing resume', seconds(r.outgoingResume)],
    ['Incoming start', seconds(r.incomingStart)],
    ['Incoming resume', seconds(r.incomingResume)],
    ['In the mix', `${seconds(transition.mixOverlapStart)} to ${clockText(transition.mixOverlapEnd)}`],
  ];
}

function planTableHtml(transition) {
  const rows = planRows(transition)
    .map(([name, value]) => `<tr><th scope="row">${name}</th><td>${value}</td></tr>`)
    .join('');
  return `<table class="plan">${rows}</table>`;
}

const percent = (fraction) => `${Math.round(fraction * 100)} %`;

// What each strategy does, in the words a listener would use; the plan
// names the strategy and these sentences say what the render did with it.
// Where the filters move comes from the engine's own limits.
function strategyWords(strategy, limits) {
  const { bassSwap, blendHighpass, blendLowpass } = limits.filterSweeps;
  const words = {
    'equal-power crossfade':
      'The tempos were too far apart to match, so each track keeps its own tempo; the outgoing track fades out while the incoming one fades in along equal-power curves, which keep the combined loudness steady. No filters.',
    'beatmatched crossfade':
      'Both tracks play at one common tempo with their beats on top of each other, and cross along equal-power curves, which keep the combined loudness steady. No filters.',
    'bass swap':
      `Both tracks play at one common tempo with their beats on top of each other and cross along equal-power curves; from ${percent(bassSwap.from)} to ${percent(bassSwap.to)} of the overlap the bass changes hands: a high-pass filter rises on the outgoing track while the incoming track's falls away, so the two bass lines never sound together.`,
    'filtered blend':
      `The incoming track enters with its lows held back by a high-pass filter that opens from ${percent(blendHighpass.from)} to ${percent(blendHighpass.to)} of the overlap, while a low-pass filter closes on the outgoing track from ${percent(blendLowpass.from)} to ${percent(blendLowpass.to)}, so the outgoing track grows muffled as it fades; chosen where the two tracks' spectra would clash.`,
    'short fade':
      'The overlap is too short for anything more: a quick equal-power crossfade with no filters.',
  };
  return words[strategy] || '';
}

function strategyHtml(result, limits) {
  const words = strategyWords(result.strategy, limits);
  const ceiling = limits && Number.isFinite(limits.peakCeilingDb) ? ` (${fixedText(limits.peakCeilingDb, 1).replace('-', '&minus;')} dBFS)` : '';
  return `<p class="strategy"><strong>${escapeHtml(result.strategy)}.</strong> ${escapeHtml(words)}
    In every strategy the louder track is turned down so the two meet at a similar loudness, and the whole overlap is lowered by one gain if its peak would pass the ceiling${ceiling}.</p>`;
}

// Where each strategy moves its filters, as fractions of the overlap; shown
// over the spectrogram so the eye knows where to look.
function strategyMarks(strategy, limits) {
  const { bassSwap, blendHighpass, blendLowpass } = limits.filterSweeps;
  const marks = {
    'bass swap': [{ ...bassSwap, label: 'bass swap' }],
    'filtered blend': [
      { ...blendHighpass, label: 'incoming high-pass opens' },
      { ...blendLowpass, label: 'outgoing low-pass closes' },
    ],
  };
  return marks[strategy] || [];
}

/** The spectrogram of the mix excerpt with the overlap, the strategy's marks and the frequency grid over it. */
function spectrogramPlot(transition, index, range, overlap, limits) {
  const excerpt = transition.excerpt;
  const image = spectrogramPng(excerpt.channels, excerpt.sampleRate, { width: SPECTROGRAM_WIDTH, height: SPECTROGRAM_HEIGHT });
  const { png, height, minHz, maxHz, topDb, floorDb } = image;
  const rowY = (hz) => (1 - Math.log(hz / minHz) / Math.log(maxHz / minHz)) * ((height - 1) / height) * VIEW_HEIGHT;
  const ticks = FREQUENCY_TICKS.filter((hz) => hz >= minHz && hz <= maxHz && rowY(hz) > 6);
  const grid = ticks.map((hz) => `<path class="grid" d="M0 ${rowY(hz).toFixed(2)}H${VIEW_WIDTH}" vector-effect="non-scaling-stroke"/>`).join('');
  // A phone shows every other label (MAJOR_FREQUENCIES), the rest would crowd.
  const labels = ticks
    .map((hz) => yTickHtml(rowY(hz), hz >= 1000 ? `${hz / 1000} kHz` : `${hz} Hz`, MAJOR_FREQUENCIES.has(hz) ? '' : 'minor'))
    .join('');
  const width = overlap[1] - overlap[0];
  const x = xOf(range);
  const strategyMarkList = strategyMarks(transition.result.strategy, limits);
  const marks = strategyMarkList
    .map((mark) => {
      const a = x(overlap[0] + width * mark.from);
      const b = x(overlap[0] + width * mark.to);
      return `<rect class="strategy-mark" x="${a.toFixed(1)}" y="${VIEW_HEIGHT - 8}" width="${(b - a).toFixed(1)}" height="5"><title>${mark.label}</title></rect>`;
    })
    .join('');
  return `
      <div class="chart spectrogram" data-index="${index}">
        <div class="chart-title">Spectrogram of the mix (${fixedText(minHz, 0)} Hz to ${fixedText(maxHz / 1000, 0)} kHz, logarithmic; ${minusText(topDb)} to ${minusText(floorDb)} dBFS)${
          marks ? ` ${strategyMarkList.map((m) => `<span class="key mark">${m.label}</span>`).join(' ')}` : ''
        }</div>
        <div class="plot seek">
          <img class="ramp" alt="Spectrogram of the mix around transition ${index + 1}" src="data:image/png;base64,${png.toString('base64')}">
          ${svgLayer(overlapRect(range, overlap) + grid + marks, 'Spectrogram overlay')}${labels}
        </div>
      </div>`;
}

/**
 * Everything over the stretch of the mix around the overlap, on one time
 * scale: levels, bands, beat grids, spectrogram, time axis and the player.
 */
async function aroundFigure(transition, index, limits, scratchPath) {
  const excerpt = transition.excerpt;
  const view = transition.view;
  const length = excerpt.channels[0].length / excerpt.sampleRate;
  const range = { from: excerpt.mixStart, to: excerpt.mixStart + length };
  const overlap = [excerpt.overlapStart, excerpt.overlapEnd];
  const times = view.times.filter((t) => t >= range.from && t <= range.to);
  const mixCurves = curves(excerpt.channels, excerpt.sampleRate, range.from, times, view.splits);
  const series = (cls, label, values, allTimes = view.times) => ({ cls, label, times: allTimes, values });
  const { lowSplitHz, highSplitHz } = view.splits;
  const bandChart = (role, cls, label, bands, bandTimes) =>
    lineChart({
      kind: `bands ${cls}`,
      title: `Bands of ${label}`,
      lines: [
        series('low', `low, below ${lowSplitHz} Hz`, bands.low, bandTimes),
        series('mid', `mid`, bands.mid, bandTimes),
        series('high', `high, above ${highSplitHz} Hz`, bands.high, bandTimes),
      ],
      range,
      overlap,
      low: -70,
      high: 0,
      ticks: [0, -20, -40, -60],
      unit: 'dB',
    });
  const audio = await opusDataUrl(excerpt.channels, excerpt.sampleRate, scratchPath);
  return `
    <figure class="around" data-index="${index}" data-start="${range.from}" data-length="${length}">
      ${overlapLabelHtml(overlap)}
      ${lineChart({
        kind: 'level',
        title: `Level (momentary loudness, ${BLOCK_SECONDS * 1000} ms windows, LUFS)`,
        lines: [
          series('out', 'outgoing', view.outgoing.loudness),
          series('in', 'incoming', view.incoming.loudness),
          series('mix', 'mix', mixCurves.loudness, times),
        ],
        range,
        overlap,
        low: -60,
        high: 0,
        ticks: [0, -20, -40],
        unit: 'LUFS',
      })}
      ${bandChart('outgoing', 'out', 'the outgoing track', view.outgoing.bands, view.times)}
      ${bandChart('incoming', 'in', 'the incoming track', view.incoming.bands, view.times)}
      ${bandChart('mix', 'mix', 'the mix', mixCurves.bands, times)}
      ${beatChart({ beats: view.beats, range, overlap })}
      ${spectrogramPlot(transition, index, range, overlap, limits)}
      ${timeAxisHtml(range)}
      <figcaption>The mix from ${clockText(range.from)} to ${clockText(range.to)}, the overlap shaded. ${
        view.separated
          ? "Inside the overlap each track's curves measure its own part of the render (fades, filters and peak ceiling included), told apart by rendering the overlap again with the incoming track's polarity inverted; outside it, the track where the mix plays it."
          : "Each track's curves are read from its own file where and as fast as the mix plays it, before the transition's fades and filters; the mix's curves show what they did."
      }
        Bands split at ${lowSplitHz} Hz and ${highSplitHz} Hz, where the engine's analysis splits them; 0 dB is a full-scale sine.
        Click any chart to play from there.</figcaption>
      <audio class="player" data-index="${index}" controls preload="auto" src="${audio}"></audio>
    </figure>`;
}

const STYLE = `
  :root { color-scheme: dark; --bg: #15161a; --fg: #e8e6e3; --dim: #9a9ca5; --accent: #f5a524; --in: #4cc2ff; --out: #ff6b8b; --mix: #f2f2f2;
    --low: #ff9f43; --mid: #7bed9f; --high: #a29bfe; --cue: #c7f464; --energy: #d8dbe5; }
  * { box-sizing: border-box; }
  body { background: var(--bg); color: var(--fg); font: 15px/1.45 system-ui, sans-serif; margin: 0 auto; padding: 16px; max-width: 1200px; overflow-wrap: anywhere; }
  h1 { font-size: 22px; margin: 0 0 4px; } h2 { font-size: 18px; margin: 32px 0 8px; border-top: 1px solid #333; padding-top: 16px; }
  h3 { font-size: 16px; margin: 20px 0 6px; font-weight: 600; }
  .meta, .dim, .clock { color: var(--dim); } .meta { margin: 0 0 12px; }
  table.plan { border-collapse: collapse; margin: 8px 0 12px; }
  table.plan th { text-align: left; font-weight: 500; color: var(--dim); padding: 2px 14px 2px 0; vertical-align: top; }
  table.plan td { padding: 2px 0; font-variant-numeric: tabular-nums; }
  pre.summary { background: #1e2026; padding: 10px 12px; border-radius: 6px; margin: 8px 0 16px; white-space: pre-wrap; font-size: 13px; }
  .slice-note { color: var(--dim); margin: -8px 0 12px; }
  .key { font-size: 13px; white-space: nowrap; color: var(--dim); }
  .key::before { content: ""; display: inline-block; width: 14px; height: 3px; margin: 0 4px 3px 6px; vertical-align: middle; background: currentColor; }
  .key.out { color: var(--out); } .key.in { color: var(--in); } .key.mix { color: var(--mix); }
  .key.low { color: var(--low); } .key.mid { color: var(--mid); } .key.high { color: var(--high); } .key.mark { color: var(--accent); }
  figure { margin: 12px 0; } figcaption { color: var(--dim); font-size: 13px; margin-top: 6px; }
  .chart { margin: 10px 0 0; } .chart-title { font-size: 13px; margin-bottom: 2px; }
  .plot { position: relative; height: 90px; background: #1b1c21; cursor: pointer; }
  .level .plot { height: 130px; } .beat-grids .plot { height: 56px; } .spectrogram .plot { height: clamp(160px, 28vw, 300px); }
  .plot > svg, .plot > img { position: absolute; left: 0; top: 0; width: 100%; height: 100%; display: block; }
  .plot .ytick, .strip .ytick { position: absolute; left: 2px; transform: translateY(-50%); font-size: 12px; line-height: 1; color: #ccc;
    background: rgba(21, 22, 26, .7); padding: 1px 3px; pointer-events: none; }
  .plot .grid { stroke: #fff; stroke-opacity: .14; stroke-width: 1; fill: none; }
  .overlap-band { fill: var(--accent); fill-opacity: .1; stroke: var(--accent); stroke-width: 1; stroke-dasharray: 4 3; vector-effect: non-scaling-stroke; }
  .spectrogram .overlap-band { fill: none; }
  .line { fill: none; stroke-width: 1.6; stroke-linejoin: round; }
  .line.out { stroke: var(--out); } .line.in { stroke: var(--in); } .line.mix { stroke: var(--mix); stroke-width: 2; }
  .line.low { stroke: var(--low); } .line.mid { stroke: var(--mid); } .line.high { stroke: var(--high); }
  .beats { stroke-width: 1.5; } .beats.out { stroke: var(--out); } .beats.in { stroke: var(--in); }
  .strategy-mark { fill: var(--accent); }
  img.ramp { filter: url(#ramp); } svg.defs { position: absolute; }
  .playhead { stroke: #fff; stroke-width: 1.5; opacity: 0; }
  .overlap-label { font-size: 13px; color: var(--accent); margin: 4px 0 0; }
  .ytick.at-top { transform: none; } .ytick.at-bottom { transform: translateY(-100%); }
  @media (max-width: 600px) { .plot .ytick.minor { display: none; } body { padding: 10px; } }
  .time-axis { position: relative; height: 18px; font-size: 12px; color: var(--dim); margin-top: 2px; }
  .time-axis span { position: absolute; transform: translateX(-50%); white-space: nowrap; }
  audio { width: 100%; margin-top: 8px; }
  .track-overview { margin: 10px 0 18px; } .track-title { font-size: 13px; } .track-name { font-weight: 600; }
  .wave { position: relative; height: 56px; background: #1b1c21; }
  .wave svg { position: absolute; inset: 0; width: 100%; height: 100%; }
  .wave .waveform { fill: #c9ccd6; } .wave .unplayed { fill: var(--bg); opacity: .6; }
  .out .wave .overlap { fill: var(--out); opacity: .5; } .in .wave .overlap { fill: var(--in); opacity: .5; }
  .wave .outside-body { fill: var(--cue); opacity: .14; } .wave .cue { stroke: var(--cue); stroke-width: 2; }
  .cue-label { position: absolute; top: 1px; transform: translateX(-50%); font-size: 12px; line-height: 1; color: var(--cue);
    background: rgba(21, 22, 26, .75); padding: 1px 3px; white-space: nowrap; pointer-events: none; }
  .cue-label.at-foot { top: auto; bottom: 1px; } .cue-label.at-left { transform: none; } .cue-label.at-right { transform: translateX(-100%); }
  ul.facts { list-style: none; padding: 0; margin: 4px 0 6px; font-size: 13px; display: flex; flex-wrap: wrap; gap: 2px 18px; }
  ul.facts .fact { color: var(--dim); } ul.facts .verdict.inside strong { color: var(--cue); } ul.facts .verdict.outside strong { color: var(--out); }
  .strip-title { font-size: 12px; margin: 4px 0 2px; }
  .strip { position: relative; background: #1b1c21; } .strip svg { position: absolute; inset: 0; width: 100%; height: 100%; }
  .strip.energy { height: 48px; } .strip.bars { height: 14px; }
  .energy-line { fill: none; stroke: var(--energy); stroke-width: 1.4; } .bar-ticks { stroke: var(--dim); stroke-width: 1; }
  .tempo-stretch { fill: var(--accent); opacity: .3; } .tempo-change { stroke: var(--accent); stroke-width: 2; }
  .key.cue { color: var(--cue); } .key.outside { color: var(--dim); } .key.outside::before { background: var(--cue); opacity: .35; height: 9px; margin-bottom: 0; }
  .key.energy { color: var(--energy); } .key.bar { color: var(--dim); } .key.tempo { color: var(--accent); }
  .set { position: relative; } .set-row { position: relative; height: 24px; margin: 3px 0; background: #1b1c21; }
  .set-bar { position: absolute; top: 0; bottom: 0; background: #343844; }
  .set-name { position: relative; font-size: 12px; line-height: 24px; padding-left: 4px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; display: block; }
  .set-overlap { position: absolute; top: 0; bottom: 0; background: var(--accent); opacity: .35; z-index: 1; pointer-events: none; }
`;

// Moves a playhead over every chart of a figure while its player runs, and
// seeks the player where a chart is clicked.
const SCRIPT = `
  for (const figure of document.querySelectorAll('figure.around')) {
    const audio = figure.querySelector('audio.player');
    const length = Number(figure.dataset.length);
    const playheads = figure.querySelectorAll('.playhead');
    const place = () => {
      const x = String(Math.min(1, audio.currentTime / length) * ${VIEW_WIDTH});
      for (const line of playheads) {
        line.setAttribute('x1', x);
        line.setAttribute('x2', x);
        line.style.opacity = audio.currentTime > 0 ? 1 : 0;
      }
    };
    audio.addEventListener('timeupdate', place);
    for (const plot of figure.querySelectorAll('.plot.seek')) {
      plot.addEventListener('click', (event) => {
        const box = plot.getBoundingClientRect();
        audio.currentTime = ((event.clientX - box.left) / box.width) * length;
        audio.dataset.seekedTo = audio.currentTime;
        audio.play().catch(() => {});
        place();
      });
    }
  }
  document.body.dataset.ready = 'true';
`;

/** The filter that colours the grey spectrograms (see spectrogram.js). */
function rampFilterSvg() {
  const { r, g, b } = rampTables();
  return `<svg class="defs" width="0" height="0" aria-hidden="true"><filter id="ramp" color-interpolation-filters="sRGB"><feComponentTransfer>
    <feFuncR type="table" tableValues="${r}"/><feFuncG type="table" tableValues="${g}"/><feFuncB type="table" tableValues="${b}"/>
  </feComponentTransfer></filter></svg>`;
}

async function transitionSection(mix, transition, index, limits, scratchPath) {
  const heading =
    mix.transitions.length > 1
      ? `Transition ${index + 1}: ${escapeHtml(transition.outgoing)} &rarr; ${escapeHtml(transition.incoming)}`
      : `${escapeHtml(transition.outgoing)} &rarr; ${escapeHtml(transition.incoming)}`;
  return `
  <section class="transition" id="transition-${index + 1}">
    <h2>${heading}</h2>
    ${strategyHtml(transition.result, limits)}
    ${planTableHtml(transition)}
    <pre class="summary">${escapeHtml(transition.result.summary)}</pre>
    ${[...(transition.notes || []), ...sliceLines(transition)].map((line) => `<p class="slice-note">${escapeHtml(line)}</p>`).join('')}
    <h3>The two tracks</h3>
    <div class="tracks">${transitionTracksHtml(transition)}</div>
    <h3>Around the overlap</h3>
    ${await aroundFigure(transition, index, limits, scratchPath)}
  </section>`;
}

/**
 * The report page. `mix` is what runMix returns, with an excerpt and a view
 * (transition-view.js) on every transition; `title` heads the page;
 * `limits` are the engine's, for the peak ceiling quoted beside the
 * strategy; `scratchPath(extension)`, if given, names the files the
 * players' audio is encoded through (by default in the system's temporary
 * folder). Resolves with the page's text.
 */
async function buildReport(mix, { title = 'Segue transition report', limits, scratchPath } = {}) {
  const sections = [];
  for (const [index, transition] of mix.transitions.entries()) sections.push(await transitionSection(mix, transition, index, limits, scratchPath));
  const overview = mix.transitions.length > 1 ? `<section class="overview"><h2>The set</h2>${setOverviewHtml(mix)}</section>` : '';
  return `<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>${escapeHtml(title)}</title>
<style>${STYLE}</style>
</head>
<body>
  <h1>${escapeHtml(title)}</h1>
  <p class="meta">${mix.tracks.length} tracks, ${mix.transitions.length} transition${mix.transitions.length === 1 ? '' : 's'},
    mix ${clockText(mix.duration)} at ${mix.sampleRate} Hz, ${mix.channels === 1 ? 'mono' : mix.channels === 2 ? 'stereo' : `${mix.channels} channels`}.
    Plan times are on each full track's timeline; each summary is the engine's own, on the stretch it was given.</p>
  ${rampFilterSvg()}
  ${overview}
  ${sections.join('\n')}
<script>${SCRIPT}</script>
</body>
</html>
`;
}

module.exports = { buildReport, planRows, outgoingBpm, escapeHtml, strategyWords };
