#!/usr/bin/env node
'use strict';

// `segue mix` as a user runs it on real recordings: eight pieces with a
// steady pulse from Debian's game-music packages, encoded to MP3 and FLAC
// by Segue's own writer with no beat files beside them, mixed by the real
// command line (a child process, with --report and --plan). Then, for each
// track and each transition, what a person would check:
//   - the analysis each track got (tempo, confidence, cue windows), read
//     from the analysis cache the command filled;
//   - whether the overlap lies inside both tracks' bodies (between their
//     cue windows' mix-in and mix-out);
//   - the beat alignment in the overlap: the two grids in mix time (offset
//     from each incoming beat to the nearest outgoing one), and,
//     independently of the analysis, the onsets aubioonset finds in the
//     written mix (full band and kick band) against the incoming grid
//     (share of its beats within 20 ms of an onset, beside the same share
//     where each track plays alone and controls a fraction of a beat off);
//   - the mix's length against the plan's pieces (nothing lost or doubled);
//   - each join's level change against the unprocessed source's own
//     (within 0.5 dB, 50 ms windows) and its sample step against the
//     largest in the 10 ms around it (at most 1.5×), lib/join-metrics.js;
//   - the report: it opens in headless Chromium without script errors at
//     400 and 1400 px, fits the narrow width, and weighs at most 1 MB per
//     transition.
// Prints pass or fail per check and a summary line, and writes the figures
// to bench/FIELD.md.
//
// Usage: node bench/field-mix.js [--limit N] [--keep-cache] [--no-browser] [--out FILE]
//   --limit N      the first N recordings of the list only (at least 2)
//   --keep-cache   reuse the analyses of an earlier run (by default the
//                  cache is emptied, so every track is analysed afresh)
//   --no-browser   skip the report's check in headless Chromium
//   --out FILE     the Markdown page (default bench/FIELD.md)
// Run `bash scripts/bench-setup.sh` first (the music packages, aubio-tools,
// chromium, the addon). Everything it makes goes into build-bench/field/:
// the encoded tracks (kept between runs), playlist.json, mix.wav,
// report.html, plan.json, the command's output (mix.log) and screenshots.

const fs = require('node:fs');
const path = require('node:path');
const { spawn } = require('node:child_process');

const { loadCodec } = require('../lib/engine');
const { mapChannels, resampleRange } = require('../lib/audio');
const { measureJoin } = require('../lib/join-metrics');
const { openCache } = require('../lib/analysis-cache');
const { onsetsOf, nearest, writeWav, kickBand, KICK_CUTOFF_HZ } = require('./onsets');

const ROOT = path.join(__dirname, '..');
const OUT = path.join(ROOT, 'build-bench', 'field');
const CACHE = path.join(OUT, 'cache');

// In playlist order: neighbours within the engine's tempo range of each
// other (100 -> 100 -> 111 -> 115 -> 118.5 -> 120 -> 120 -> 120 BPM as
// analysed), all with drums or a steady pulse, two of them loud masters.
const RECORDINGS = [
  '/usr/share/games/singularity/music/Nebula.ogg',
  '/usr/share/games/singularity/music/By-Product.ogg',
  '/usr/share/games/singularity/music/Orbital Elevator.ogg',
  '/usr/share/games/singularity/music/Through Space.ogg',
  '/usr/share/games/lincity-ng/music/default/01 - pronobozo - lincity.ogg',
  '/usr/share/games/asc/music/machine_wars.mp3',
  '/usr/share/games/singularity/music/Enemy Unknown.ogg',
  '/usr/share/games/asc/music/time_to_strike.mp3',
];

const TARGETS = {
  levelDb: 0.5,
  stepRatio: 1.5,
  // The two grids in the overlap: a flam starts to be heard at about 10 ms.
  gridOffsetP95Ms: 5,
  onsetToleranceSeconds: 0.02,
  // The incoming grid on the mix's onsets in the overlap: nearly as often
  // as where the track plays alone.
  onsetShareLoss: 0.1,
  reportBytesPerTransition: 1 << 20,
  runSeconds: 600,
  // Rounding to whole frames at each of the pieces' edges, at any rate.
  lengthErrorMs: 1,
};
// Where each track plays alone beside an overlap, for the onset baselines.
const ALONE_SECONDS = 10;
// Audio either side of a join read for its measurement.
const JOIN_CONTEXT_SECONDS = 0.2;
const BODY_TOLERANCE_SECONDS = 0.001;

function parseArguments(argv) {
  const options = { limit: RECORDINGS.length, keepCache: false, browser: true, out: path.join(__dirname, 'FIELD.md') };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--limit') options.limit = Number(argv[(i += 1)]);
    else if (argv[i] === '--keep-cache') options.keepCache = true;
    else if (argv[i] === '--no-browser') options.browser = false;
    else if (argv[i] === '--out') options.out = path.resolve(argv[(i += 1)]);
    else throw new Error(`unknown argument ${argv[i]} (see the usage at the top of bench/field-mix.js)`);
  }
  if (!(Number.isInteger(options.limit) && options.limit >= 2)) throw new Error('--limit needs a whole number of at least 2');
  return options;
}

const seconds = (started) => Number(process.hrtime.bigint() - started) / 1e9;
const fixed = (value, digits = 2) => (Number.isFinite(value) ? value.toFixed(digits) : String(value));
const mib = (bytes) => fixed(bytes / 2 ** 20);
const clock = (t) => `${Math.floor(t / 60)}:${(t % 60).toFixed(1).padStart(4, '0')}`;
const verdict = (pass) => (pass ? 'pass' : 'FAIL');
const percentile = (values, p) => {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

// ---- The tracks: encoded by Segue's writer, no beat files ------------------

/** Each recording as MP3 or FLAC (alternately) in build-bench/field/, made once. */
async function encodeTracks(files) {
  const codec = loadCodec();
  const tracks = [];
  for (const [index, file] of files.entries()) {
    if (!fs.existsSync(file)) {
      throw new Error(`${file} is missing: run \`bash scripts/bench-setup.sh\`, which installs the music packages`);
    }
    const extension = index % 2 === 0 ? 'mp3' : 'flac';
    const base = `${String(index + 1).padStart(2, '0')}-${path.basename(file).replace(/\.[^.]+$/, '').replace(/[^\w-]+/g, '_')}`;
    const encoded = path.join(OUT, `${base}.${extension}`);
    // A beat file beside a track would keep it from being analysed.
    fs.rmSync(path.join(OUT, `${base}.json`), { force: true });
    if (!fs.existsSync(encoded)) {
      const { channels, sampleRate } = await codec.decodeAudio(file);
      const partial = path.join(OUT, `${base}.part.${extension}`);
      const writer = await codec.createAudioWriter(partial, { channels: channels.length, sampleRate, sampleFormat: '16' });
      await writer.write(channels);
      await writer.close();
      fs.renameSync(partial, encoded);
    }
    const probe = await codec.probeAudio(encoded);
    tracks.push({ source: file, file: encoded, name: path.basename(encoded), format: extension.toUpperCase(), probe });
  }
  return tracks;
}

// ---- The command line ----------------------------------------------------------

function runMixCommand(playlist, files) {
  const args = [
    path.join(ROOT, 'bin', 'segue.js'),
    'mix',
    playlist,
    '-o',
    files.mix,
    '--report',
    files.report,
    '--plan',
    files.plan,
    '--cache-dir',
    CACHE,
    '--verbose',
  ];
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(process.execPath, args, { cwd: OUT, stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => (stdout += chunk));
    child.stderr.on('data', (chunk) => (stderr += chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => resolve({ code, signal, stdout, stderr, seconds: seconds(started), args }));
  });
}

// ---- The written mix, read independently of the codec ------------------------

/** A 16-bit PCM WAV file read in windows: { sampleRate, channels, frames, read(from, to) }. */
function openWav(file) {
  const fd = fs.openSync(file, 'r');
  const head = Buffer.alloc(12);
  fs.readSync(fd, head, 0, 12, 0);
  if (head.toString('latin1', 0, 4) !== 'RIFF' || head.toString('latin1', 8, 12) !== 'WAVE') throw new Error(`${file} is not a WAV file`);
  let at = 12;
  let format;
  const chunk = Buffer.alloc(8);
  for (;;) {
    if (fs.readSync(fd, chunk, 0, 8, at) < 8) throw new Error(`${file} has no data chunk`);
    const id = chunk.toString('latin1', 0, 4);
    const size = chunk.readUInt32LE(4);
    if (id === 'fmt ') {
      const body = Buffer.alloc(size);
      fs.readSync(fd, body, 0, size, at + 8);
      format = { tag: body.readUInt16LE(0), channels: body.readUInt16LE(2), sampleRate: body.readUInt32LE(4), bits: body.readUInt16LE(14) };
    } else if (id === 'data') {
      if (!format || format.bits !== 16 || (format.tag !== 1 && format.tag !== 0xfffe)) throw new Error(`${file} is not 16-bit PCM`);
      const dataStart = at + 8;
      const frameBytes = 2 * format.channels;
      const frames = Math.floor(size / frameBytes);
      return {
        sampleRate: format.sampleRate,
        channels: format.channels,
        frames,
        dataStart,
        frameBytes,
        read(from, to) {
          const start = Math.max(0, from);
          const end = Math.min(frames, to);
          const bytes = Buffer.alloc(Math.max(0, end - start) * frameBytes);
          fs.readSync(fd, bytes, 0, bytes.length, dataStart + start * frameBytes);
          const planar = Array.from({ length: format.channels }, () => new Float32Array(end - start));
          for (let i = 0; i < end - start; i += 1) {
            for (let c = 0; c < format.channels; c += 1) planar[c][i] = bytes.readInt16LE(i * frameBytes + 2 * c) / 32768;
          }
          return planar;
        },
        close: () => fs.closeSync(fd),
      };
    }
    at += 8 + size + (size % 2);
  }
}

/** Share of `times` (seconds) within the tolerance of an onset; NaN with no times. */
function shareOnOnsets(times, onsets) {
  if (times.length === 0) return NaN;
  return times.filter((t) => Math.abs(nearest(onsets, t) - t) <= TARGETS.onsetToleranceSeconds).length / times.length;
}

// ---- Where each track's beats fall in the mix ----------------------------------

// The engine plays each track at its tempo ratio through the overlap, the
// outgoing one from outgoingStart and the incoming one from incomingStart,
// and the rest of each at its own speed. The outgoing grid is carried on
// past the overlap's end at the overlap's pace, so that the incoming beat
// on the overlap's last frame still finds its partner (the two meet there
// within rounding).
function outgoingBeatsInMix(beats, plan) {
  return beats.map((beat) =>
    beat <= plan.outgoingStart
      ? plan.mixOverlapStart - (plan.outgoingStart - beat)
      : plan.mixOverlapStart + (beat - plan.outgoingStart) / plan.outgoingTempoRatio,
  );
}

function incomingBeatsInMix(beats, plan) {
  const out = [];
  for (const beat of beats) {
    if (beat < plan.incomingStart) continue;
    if (beat <= plan.incomingResume) out.push(plan.mixOverlapStart + (beat - plan.incomingStart) / plan.incomingTempoRatio);
    else out.push(plan.mixOverlapEnd + (beat - plan.incomingResume));
  }
  return out;
}

const inside = (times, from, to) => times.filter((t) => t >= from && t <= to);

// Grid shifts, in beats, for the onset profile: on the beat first.
const SHIFTS = [0, 0.25, 0.5, 0.75];

/**
 * The incoming grid on one band's onsets in the overlap (the two grids
 * coincide there, see the grid check): 'FAIL' when it finds them clearly
 * less often than the weaker of the two tracks does with its own grid
 * where it plays alone (the beats the tracks were matched on are not where
 * the music's are), 'unclear' when a shifted grid does at least as well
 * (onsets too dense to tell), 'pass' otherwise.
 */
function bandVerdict({ incomingOverlap, incomingAlone, outgoingAlone }) {
  const alone = Math.min(...[incomingAlone.on, outgoingAlone.on].filter(Number.isFinite));
  const on = incomingOverlap.on;
  if (!Number.isFinite(on) || on < alone - TARGETS.onsetShareLoss) return 'FAIL';
  if (Math.max(...incomingOverlap.shifted) >= on) return 'unclear';
  return 'pass';
}

/** Both bands together: a pass in either passes, a failure in both fails. */
function onsetVerdict(bands) {
  const verdicts = Object.values(bands).map(bandVerdict);
  if (verdicts.includes('pass')) return 'pass';
  if (verdicts.every((v) => v === 'FAIL')) return 'FAIL';
  return 'unclear';
}

// ---- One transition --------------------------------------------------------------

function rmsDb(channels) {
  let sum = 0;
  let count = 0;
  for (const channel of channels) for (const x of channel) (sum += x * x), (count += 1);
  return count > 0 && sum > 0 ? 10 * Math.log10(sum / count) : -Infinity;
}

async function measureTransition({ index, plan, nextPlan, outgoing, incoming, wav, sources }) {
  const rate = wav.sampleRate;
  const s = plan.mixOverlapStart;
  const e = plan.mixOverlapEnd;
  const row = { index, outgoing: outgoing.name, incoming: incoming.name, plan };

  // The overlap in each track, against its body.
  const out = outgoing.analysis.cues;
  const inc = incoming.analysis.cues;
  const within = (from, to, cues) => from >= cues.mixIn - BODY_TOLERANCE_SECONDS && to <= cues.mixOut + BODY_TOLERANCE_SECONDS;
  row.body = {
    outgoing: { from: plan.outgoingStart, to: plan.outgoingResume, cues: out, pass: within(plan.outgoingStart, plan.outgoingResume, out) },
    incoming: { from: plan.incomingStart, to: plan.incomingResume, cues: inc, pass: within(plan.incomingStart, plan.incomingResume, inc) },
  };
  // The ratio the mix's overlap length implies, against the plan's: the grids below assume they agree.
  row.lengthErrorMs = ((plan.outgoingResume - plan.outgoingStart) / plan.outgoingTempoRatio - (e - s)) * 1000;

  // The two grids in the overlap.
  const outBeats = outgoingBeatsInMix(outgoing.analysis.beats, plan);
  const inBeats = incomingBeatsInMix(incoming.analysis.beats, plan);
  const inOverlap = inside(inBeats, s, e);
  const offsetsMs = inOverlap.map((t) => (nearest(outBeats, t) - t) * 1000).filter(Number.isFinite);
  const absolute = offsetsMs.map(Math.abs);
  row.grid = {
    beats: inOverlap.length,
    medianMs: percentile(absolute, 0.5),
    p95Ms: percentile(absolute, 0.95),
    maxMs: absolute.length ? Math.max(...absolute) : NaN,
    meanSignedMs: offsetsMs.reduce((a, b) => a + b, 0) / Math.max(1, offsetsMs.length),
  };
  row.grid.pass = inOverlap.length >= 2 && row.grid.p95Ms <= TARGETS.gridOffsetP95Ms;
  const outDowns = outgoingBeatsInMix(outgoing.analysis.downbeats, plan);
  const inDowns = inside(incomingBeatsInMix(incoming.analysis.downbeats, plan), s, e);
  row.grid.downbeatsOnDownbeats = inDowns.filter((t) => Math.abs(nearest(outDowns, t) - t) <= 0.005).length;
  row.grid.downbeats = inDowns.length;

  // Onsets of the written mix, from the outgoing track alone before the
  // overlap to the incoming one alone after it.
  const aloneAfter = Math.min(ALONE_SECONDS, (nextPlan ? nextPlan.mixOverlapStart : wav.frames / rate) - e);
  const from = Math.max(0, s - ALONE_SECONDS);
  const to = e + Math.max(0, aloneAfter);
  const firstFrame = Math.round(from * rate);
  const audio = wav.read(firstFrame, Math.round(to * rate));
  const segment = path.join(OUT, `onsets-${index + 1}.wav`);
  const onsetsIn = (channels) => {
    writeWav(segment, channels, rate);
    try {
      return onsetsOf(segment).map((t) => t + firstFrame / rate);
    } finally {
      fs.rmSync(segment, { force: true });
    }
  };
  const inPeriod = 60 / incoming.analysis.bpm;
  const outPeriod = 60 / outgoing.analysis.bpm;
  // Each grid against the onsets, on its beats and a quarter, half and
  // three quarters of a beat off: with dense onsets (eighths, sixteenths)
  // the shifted grids score as well and the measure cannot tell.
  const profile = (onsets, times, beatSeconds) => {
    const shares = SHIFTS.map((shift) => shareOnOnsets(times.map((t) => t + shift * beatSeconds), onsets));
    return { on: shares[0], shifted: shares.slice(1), beats: times.length };
  };
  const profiles = (onsets) => ({
    incomingOverlap: profile(onsets, inOverlap, inPeriod / plan.incomingTempoRatio),
    incomingAlone: profile(onsets, inside(inBeats, e, to), inPeriod),
    outgoingOverlap: profile(onsets, inside(outBeats, s, e), outPeriod / plan.outgoingTempoRatio),
    outgoingAlone: profile(onsets, inside(outBeats, from, s), outPeriod),
  });
  row.onsets = { bands: { full: profiles(onsetsIn(audio)), kick: profiles(onsetsIn(kickBand(audio, rate))) } };
  row.onsets.verdict = onsetVerdict(row.onsets.bands);

  // The level of the mix in the overlap against either side: a dip says it mixed into silence.
  const level = (a, b) => rmsDb(wav.read(Math.round(a * rate), Math.round(b * rate)));
  row.levels = { before: level(from, s), overlap: level(s, e), after: aloneAfter > 0 ? level(e, to) : NaN };
  // The same stretches of the sources, unprocessed: what the mix's levels are to be read against.
  const sourceLevel = (track, a, b) => {
    const { channels, sampleRate } = sources.get(track.file);
    return rmsDb(channels.map((channel) => channel.subarray(Math.max(0, Math.round(a * sampleRate)), Math.round(b * sampleRate))));
  };
  row.sourceLevels = {
    outgoingBefore: sourceLevel(outgoing, plan.outgoingStart - (s - from), plan.outgoingStart),
    outgoingOverlap: sourceLevel(outgoing, plan.outgoingStart, plan.outgoingResume),
    incomingOverlap: sourceLevel(incoming, plan.incomingStart, plan.incomingResume),
    incomingAfter: aloneAfter > 0 ? sourceLevel(incoming, plan.incomingResume, plan.incomingResume + (to - e)) : NaN,
  };

  // Both joins against the unprocessed source, read at the mix's rate.
  const context = Math.round(JOIN_CONTEXT_SECONDS * rate);
  const sourceAround = async (track, atSeconds) => {
    const { channels, sampleRate } = sources.get(track.file);
    const centre = Math.round(atSeconds * sampleRate);
    const reach = Math.round((JOIN_CONTEXT_SECONDS * sampleRate * 1.25));
    const startFrame = Math.max(0, centre - reach);
    const endFrame = Math.min(channels[0].length, centre + reach);
    const converted = mapChannels(await resampleRange(channels, sampleRate, rate, startFrame, endFrame), wav.channels);
    return { channels: converted, frame: Math.round((centre * rate) / sampleRate) - Math.round((startFrame * rate) / sampleRate) };
  };
  const join = async (mixSeconds, track, trackSeconds) => {
    const joinFrame = Math.round(mixSeconds * rate);
    const mix = wav.read(joinFrame - context, joinFrame + context);
    const source = await sourceAround(track, trackSeconds);
    const measured = measureJoin({ mix, joinFrame: joinFrame - Math.max(0, joinFrame - context), source: source.channels, sourceFrame: source.frame, sampleRate: rate });
    return { ...measured, pass: Math.abs(measured.levelErrorDb) <= TARGETS.levelDb && measured.stepRatio <= TARGETS.stepRatio };
  };
  row.joins = {
    start: await join(s, outgoing, plan.outgoingStart),
    end: await join(e, incoming, plan.incomingResume),
  };
  row.pass =
    row.body.outgoing.pass && row.body.incoming.pass && row.grid.pass && row.onsets.verdict !== 'FAIL' && row.joins.start.pass && row.joins.end.pass;
  return row;
}

/**
 * Nothing lost or played twice: the written mix is as long as each track's
 * stretch between the overlaps it takes part in, plus the overlaps.
 */
function checkLength(plan, writtenSeconds) {
  let expectedSeconds = 0;
  plan.tracks.forEach((track, index) => {
    const cameIn = plan.transitions[index - 1];
    const leaves = plan.transitions[index];
    const from = cameIn ? cameIn.incomingResume : 0;
    const to = leaves ? leaves.outgoingStart : track.duration;
    expectedSeconds += to - from;
    if (leaves) expectedSeconds += leaves.mixOverlapEnd - leaves.mixOverlapStart;
  });
  const errorMs = (writtenSeconds - expectedSeconds) * 1000;
  return { writtenSeconds, expectedSeconds, errorMs, pass: Math.abs(errorMs) <= TARGETS.lengthErrorMs };
}

// ---- The report in a browser ------------------------------------------------------

async function checkReport(file, transitions, { browser }) {
  const bytes = fs.statSync(file).size;
  const result = { bytes, perTransition: bytes / transitions, widths: [] };
  result.sizePass = result.perTransition <= TARGETS.reportBytesPerTransition;
  if (!browser) {
    result.skipped = '--no-browser';
    return result;
  }
  let chromium;
  try {
    ({ chromium } = require('playwright-core'));
  } catch {
    result.skipped = 'playwright-core is missing (npm install)';
    return result;
  }
  if (!fs.existsSync('/usr/bin/chromium')) {
    result.skipped = 'chromium is missing (bash scripts/setup.sh chromium)';
    return result;
  }
  for (const width of [400, 1400]) {
    const profile = fs.mkdtempSync(path.join(OUT, 'chromium-'));
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width, height: 900 },
      args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    });
    try {
      const page = await context.newPage();
      const errors = [];
      page.on('pageerror', (error) => errors.push(error.message));
      page.on('console', (message) => {
        if (message.type() === 'error') errors.push(message.text());
      });
      await page.goto(`file://${file}`, { waitUntil: 'load' });
      await page.waitForTimeout(500);
      const layout = await page.evaluate(() => ({
        scrollWidth: document.documentElement.scrollWidth,
        innerWidth: window.innerWidth,
        audio: document.querySelectorAll('audio').length,
        smallestText: Math.min(
          ...[...document.querySelectorAll('body *')]
            .filter((el) => el.childNodes.length && [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
            .map((el) => parseFloat(getComputedStyle(el).fontSize)),
        ),
      }));
      const screenshot = path.join(OUT, `report-${width}.png`);
      await page.screenshot({ path: screenshot, fullPage: false });
      result.widths.push({
        width,
        errors,
        ...layout,
        screenshot,
        pass: errors.length === 0 && layout.scrollWidth <= layout.innerWidth,
      });
    } finally {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    }
  }
  return result;
}

// ---- Printing ------------------------------------------------------------------------

function profileText(p) {
  if (p.beats === 0) return '-';
  return `${fixed(p.on * 100, 0)} % (${p.shifted.map((x) => fixed(x * 100, 0)).join('/')})`;
}

function confidenceText(c) {
  return `${fixed(c.tempo)} / ${fixed(c.beats)} / ${fixed(c.downbeats)} / ${fixed(c.key)}`;
}

function printTracks(tracks) {
  console.log('');
  console.log('Tracks (analysed by `segue mix`; confidence tempo / beats / downbeats / key):');
  for (const track of tracks) {
    const a = track.analysis;
    console.log(
      `  ${track.name.padEnd(34)} ${track.format.padEnd(4)} ${clock(track.probe.frames / track.probe.sampleRate).padStart(7)}  ${
        a ? `${fixed(a.bpm).padStart(6)} BPM  conf ${confidenceText(a.confidence)}  body ${clock(a.cues.mixIn)}..${clock(a.cues.mixOut)}  ${a.key ? a.key.name : 'no key'}` : 'NOT ANALYSED'
      }`,
    );
  }
}

function printTransition(row) {
  const { plan, body, grid, onsets, joins, levels } = row;
  console.log('');
  console.log(`Transition ${row.index + 1}: ${row.outgoing} -> ${row.incoming}  (${plan.strategy}, ${fixed(plan.duration)} s at ${clock(plan.mixOverlapStart)} in the mix)`);
  console.log(
    `  in bodies   outgoing ${clock(body.outgoing.from)}..${clock(body.outgoing.to)} in ${clock(body.outgoing.cues.mixIn)}..${clock(body.outgoing.cues.mixOut)}: ${verdict(body.outgoing.pass)}; ` +
      `incoming ${clock(body.incoming.from)}..${clock(body.incoming.to)} in ${clock(body.incoming.cues.mixIn)}..${clock(body.incoming.cues.mixOut)}: ${verdict(body.incoming.pass)}`,
  );
  console.log(
    `  grids       ${grid.beats} incoming beats in the overlap; offset to the nearest outgoing beat median ${fixed(grid.medianMs)} ms, p95 ${fixed(grid.p95Ms)} ms (<= ${TARGETS.gridOffsetP95Ms}), max ${fixed(grid.maxMs)} ms; ` +
      `${grid.downbeatsOnDownbeats}/${grid.downbeats} downbeats on downbeats: ${verdict(grid.pass)}`,
  );
  console.log(
    `  onsets      beats within 20 ms of a mix onset, on the beat (and 1/4, 1/2, 3/4 beat off): ${onsets.verdict}`,
  );
  for (const [band, o] of Object.entries(onsets.bands)) {
    console.log(
      `    ${band.padEnd(5)} incoming grid in the overlap ${profileText(o.incomingOverlap)}, alone after it ${profileText(o.incomingAlone)}; ` +
        `outgoing grid in the overlap ${profileText(o.outgoingOverlap)}, alone before it ${profileText(o.outgoingAlone)}: ${bandVerdict(o)}`,
    );
  }
  const src = row.sourceLevels;
  console.log(
    `  level       mix ${fixed(levels.before, 1)} dBFS before, ${fixed(levels.overlap, 1)} in the overlap, ${fixed(levels.after, 1)} after (RMS); ` +
      `sources ${fixed(src.outgoingBefore, 1)} before, ${fixed(src.outgoingOverlap, 1)} / ${fixed(src.incomingOverlap, 1)} in the overlap, ${fixed(src.incomingAfter, 1)} after`,
  );
  for (const [edge, name] of [['start', 'in '], ['end', 'out']]) {
    const j = joins[edge];
    console.log(
      `  join ${name}    level ${fixed(j.levelDb)} dB vs source ${fixed(j.sourceLevelDb)} dB: error ${fixed(j.levelErrorDb)} dB (<= ${TARGETS.levelDb}); ` +
        `step ratio ${fixed(j.stepRatio)} (<= ${TARGETS.stepRatio}; source ${fixed(j.sourceStepRatio)}): ${verdict(j.pass)}`,
    );
  }
}

function printReport(report) {
  console.log('');
  console.log(
    `Report: ${mib(report.bytes)} MiB, ${mib(report.perTransition)} MiB per transition (<= ${mib(TARGETS.reportBytesPerTransition)}): ${verdict(report.sizePass)}`,
  );
  if (report.skipped) console.log(`  browser check skipped: ${report.skipped}`);
  for (const w of report.widths) {
    console.log(
      `  ${w.width} px: ${w.errors.length} script errors${w.errors.length ? ` (${w.errors.slice(0, 3).join('; ')})` : ''}, page ${w.scrollWidth} px wide in ${w.innerWidth}, smallest text ${fixed(w.smallestText, 1)} px, ${w.audio} players: ${verdict(w.pass)}`,
    );
  }
}

// ---- The Markdown page ----------------------------------------------------------------

function markdown({ tracks, rows, report, run, summary, timings, options, length }) {
  const lines = [];
  const cell = (value) => String(value).replace(/\|/g, '\\|');
  lines.push('# `segue mix` on real recordings');
  lines.push('');
  lines.push(
    `Written by \`npm run bench:field\` (bench/field-mix.js) on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC. ` +
      `${tracks.length} pieces from Debian's game-music packages, encoded to MP3 and FLAC by Segue's writer with no beat files, ` +
      'mixed by `segue mix playlist.json -o mix.wav --report report.html --plan plan.json` (a fresh analysis cache' +
      `${options.keepCache ? ' was not used: --keep-cache' : ''}).`,
  );
  lines.push('');
  lines.push(`**${summary}**`);
  lines.push('');
  lines.push(
    `Time: encoding ${fixed(timings.encode, 1)} s (skipped for files kept from an earlier run), the mix command ${fixed(run.seconds, 1)} s, ` +
      `the measurements ${fixed(timings.measure, 1)} s, the browser ${fixed(timings.browser, 1)} s; ${fixed(timings.total, 1)} s in all (target under ${TARGETS.runSeconds} s).`,
  );
  lines.push('');
  lines.push('## Analysis each track got');
  lines.push('');
  lines.push('| # | Track | Format | Length | Rate | Tempo | Key | Confidence (tempo / beats / downbeats / key) | Mix in | Mix out | Loudness |');
  lines.push('| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |');
  tracks.forEach((track, i) => {
    const a = track.analysis;
    lines.push(
      `| ${i + 1} | ${cell(track.name)} | ${track.format} | ${clock(track.probe.frames / track.probe.sampleRate)} | ${track.probe.sampleRate} | ` +
        (a
          ? `${fixed(a.bpm)} BPM | ${a.key ? `${a.key.name} (${a.key.camelot})` : '-'} | ${confidenceText(a.confidence)} | ${clock(a.cues.mixIn)} | ${clock(a.cues.mixOut)} | ${fixed(a.loudnessLufs, 1)} LUFS |`
          : 'not analysed | | | | | |'),
    );
  });
  lines.push('');
  lines.push('## Transitions');
  lines.push('');
  lines.push(
    "Overlap: where it sits in the mix, its strategy, length and both tempo ratios. Bodies: the stretch of each track the overlap used, against the track's cue windows " +
      "(mix-in..mix-out). Grids: each incoming beat in the overlap against the nearest outgoing beat, both mapped into mix time with the plan's " +
      `tempo ratios (target: 95th percentile <= ${TARGETS.gridOffsetP95Ms} ms), and how many incoming downbeats fall within 5 ms of an outgoing one. ` +
      'Mix level: RMS of the written mix in the overlap and in the 10 s either side (a deep dip would mean mixing into silence), and in brackets the sources\' own ' +
      'over the same stretches (the outgoing before, both in the overlap, the incoming after).',
  );
  lines.push('');
  lines.push('| # | Transition | Overlap | Bodies (out / in) | Grid offset median / p95 / max | Downbeats on downbeats | Mix level before / overlap / after | Result |');
  lines.push('| --- | --- | --- | --- | --- | --- | --- | --- |');
  for (const row of rows) {
    const { plan, body, grid, levels } = row;
    lines.push(
      `| ${row.index + 1} | ${cell(row.outgoing)} → ${cell(row.incoming)} | ${clock(plan.mixOverlapStart)}, ${cell(plan.strategy)}, ${fixed(plan.duration)} s, ` +
        `×${fixed(plan.outgoingTempoRatio, 4)} / ×${fixed(plan.incomingTempoRatio, 4)} | ` +
        `${clock(body.outgoing.from)}..${clock(body.outgoing.to)} in ${clock(body.outgoing.cues.mixIn)}..${clock(body.outgoing.cues.mixOut)} ${verdict(body.outgoing.pass)} / ` +
        `${clock(body.incoming.from)}..${clock(body.incoming.to)} in ${clock(body.incoming.cues.mixIn)}..${clock(body.incoming.cues.mixOut)} ${verdict(body.incoming.pass)} | ` +
        `${fixed(grid.medianMs)} / ${fixed(grid.p95Ms)} / ${fixed(grid.maxMs)} ms (${grid.beats} beats) ${verdict(grid.pass)} | ${grid.downbeatsOnDownbeats} of ${grid.downbeats} | ` +
        `${fixed(levels.before, 1)} / ${fixed(levels.overlap, 1)} / ${fixed(levels.after, 1)} dBFS (sources ${fixed(row.sourceLevels.outgoingBefore, 1)} / ` +
        `${fixed(row.sourceLevels.outgoingOverlap, 1)} and ${fixed(row.sourceLevels.incomingOverlap, 1)} / ${fixed(row.sourceLevels.incomingAfter, 1)}) | ${verdict(row.pass)} |`,
    );
  }
  lines.push('');
  lines.push('## Beats on the onsets of the written mix');
  lines.push('');
  lines.push(
    'aubioonset (default settings) on the written mix, independent of our analysis: on the full band, and on the kick band (the mono sum low-passed at ' +
      `${KICK_CUTOFF_HZ} Hz, 24 dB per octave), where the bass drum's onsets are not lost among hi-hats. Each cell: the share of the grid's beats within 20 ms of an onset, ` +
      'then in brackets the same for the grid moved a quarter, half and three quarters of a beat (controls: with onsets on every eighth or sixteenth ' +
      `they score as well and the measure cannot tell). "Alone": up to ${ALONE_SECONDS} s where that track plays by itself beside the overlap. ` +
      'In the overlap the two grids coincide (see above), so the incoming grid stands for both. Per band: pass when its share in the overlap is at most ' +
      `${TARGETS.onsetShareLoss * 100} points under the weaker of the two alone shares and above every control; FAIL when it is further under; unclear when a control does at least as well. ` +
      'A transition passes when either band passes and fails when both fail.',
  );
  lines.push('');
  lines.push('| # | Band | Incoming grid, overlap | Incoming grid, alone after | Outgoing grid, overlap | Outgoing grid, alone before | Band verdict | Verdict |');
  lines.push('| --- | --- | --- | --- | --- | --- | --- | --- |');
  for (const row of rows) {
    for (const [band, o] of Object.entries(row.onsets.bands)) {
      lines.push(
        `| ${row.index + 1} | ${band} | ${profileText(o.incomingOverlap)} | ${profileText(o.incomingAlone)} | ${profileText(o.outgoingOverlap)} | ${profileText(o.outgoingAlone)} | ${bandVerdict(o)} | ${band === 'full' ? row.onsets.verdict : ''} |`,
      );
    }
  }
  lines.push('');
  lines.push('## Joins');
  lines.push('');
  lines.push(
    `lib/join-metrics.js on the written mix against the unprocessed source (the encoded track as decoded, at the mix's rate): the level change across the join less the source's own (50 ms windows, |error| <= ${TARGETS.levelDb} dB), ` +
      `and the largest sample step at the join over the largest in the 10 ms around it (<= ${TARGETS.stepRatio}; the source's own ratio beside it). "in" is where the overlap starts, "out" where the incoming track resumes.`,
  );
  lines.push('');
  lines.push('| # | Join | Mix level change | Source level change | Level error | Step ratio | Source step ratio | Result |');
  lines.push('| --- | --- | --- | --- | --- | --- | --- | --- |');
  for (const row of rows) {
    for (const [edge, name] of [['start', 'in'], ['end', 'out']]) {
      const j = row.joins[edge];
      lines.push(
        `| ${row.index + 1} | ${name} | ${fixed(j.levelDb)} dB | ${fixed(j.sourceLevelDb)} dB | ${fixed(j.levelErrorDb)} dB | ${fixed(j.stepRatio)} | ${fixed(j.sourceStepRatio)} | ${verdict(j.pass)} |`,
      );
    }
  }
  lines.push('');
  lines.push('## Mix length');
  lines.push('');
  lines.push(
    `${fixed(length.writtenSeconds, 3)} s written; ${fixed(length.expectedSeconds, 3)} s from the plan (each track from where the previous overlap left it to where the next ` +
      `takes it, plus the overlaps): ${fixed(length.errorMs, 1)} ms apart (target within ${TARGETS.lengthErrorMs} ms: nothing lost or doubled) ${verdict(length.pass)}.`,
  );
  lines.push('');
  lines.push('## Report');
  lines.push('');
  lines.push(
    `${mib(report.bytes)} MiB for ${rows.length} transitions: ${mib(report.perTransition)} MiB per transition (target <= ${mib(TARGETS.reportBytesPerTransition)} MiB) ${verdict(report.sizePass)}.`,
  );
  if (report.skipped) lines.push(`Browser check skipped: ${report.skipped}.`);
  if (report.widths.length) {
    lines.push('');
    lines.push('| Width | Script errors | Page width | Smallest text | Audio players | Result |');
    lines.push('| --- | --- | --- | --- | --- | --- |');
    for (const w of report.widths) {
      lines.push(
        `| ${w.width} px | ${w.errors.length ? cell(w.errors.slice(0, 3).join('; ')) : 'none'} | ${w.scrollWidth} px | ${fixed(w.smallestText, 1)} px | ${w.audio} | ${verdict(w.pass)} |`,
      );
    }
  }
  lines.push('');
  lines.push('## The command\'s own words');
  lines.push('');
  lines.push('```');
  lines.push(run.stdout.trim());
  lines.push('```');
  lines.push('');
  return lines.join('\n');
}

// ---- Main ------------------------------------------------------------------------------

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const started = process.hrtime.bigint();
  fs.mkdirSync(OUT, { recursive: true });
  if (!options.keepCache) fs.rmSync(CACHE, { recursive: true, force: true });

  const encodeStarted = process.hrtime.bigint();
  console.log(`Encoding ${options.limit} recordings into ${path.relative(ROOT, OUT)}/ with Segue's writer (once)`);
  const tracks = await encodeTracks(RECORDINGS.slice(0, options.limit));
  const encodeSeconds = seconds(encodeStarted);
  const playlist = path.join(OUT, 'playlist.json');
  fs.writeFileSync(playlist, `${JSON.stringify({ tracks: tracks.map((t) => t.name) }, null, 2)}\n`);

  const files = { mix: path.join(OUT, 'mix.wav'), report: path.join(OUT, 'report.html'), plan: path.join(OUT, 'plan.json') };
  for (const file of Object.values(files)) fs.rmSync(file, { force: true });
  console.log(`Running: segue mix ${path.relative(ROOT, playlist)} -o mix.wav --report report.html --plan plan.json --cache-dir cache --verbose`);
  const run = await runMixCommand(playlist, files);
  fs.writeFileSync(path.join(OUT, 'mix.log'), `$ node ${run.args.join(' ')}\nexit ${run.code}${run.signal ? ` (${run.signal})` : ''} after ${fixed(run.seconds, 1)} s\n\n--- stdout\n${run.stdout}\n--- stderr\n${run.stderr}`);
  console.log(`  exit ${run.code} after ${fixed(run.seconds, 1)} s (output in ${path.relative(ROOT, OUT)}/mix.log)`);
  if (run.code !== 0) {
    console.log(run.stderr.trim());
    const summary = `FAIL: segue mix exited ${run.code}${run.signal ? ` (${run.signal})` : ''}: ${run.stderr.trim().split('\n').slice(-1)[0]}`;
    console.log(summary);
    fs.writeFileSync(options.out, `# \`segue mix\` on real recordings\n\n**${summary}**\n\n\`\`\`\n${run.stderr.trim()}\n\`\`\`\n`);
    process.exitCode = 1;
    return;
  }

  // What the command analysed, from the cache it filled (keyed by each file's bytes).
  const cache = openCache(CACHE);
  for (const track of tracks) track.analysis = cache.read(await cache.keyOf(track.file));
  printTracks(tracks);

  const measureStarted = process.hrtime.bigint();
  const plan = JSON.parse(fs.readFileSync(files.plan, 'utf8'));
  const wav = openWav(files.mix);
  const byName = new Map(tracks.map((t) => [t.name, t]));
  const rows = [];
  const codec = loadCodec();
  const sources = new Map();
  try {
    for (const [index, transition] of plan.transitions.entries()) {
      const outgoing = byName.get(transition.outgoing);
      const incoming = byName.get(transition.incoming);
      if (!outgoing || !incoming || !outgoing.analysis || !incoming.analysis) {
        throw new Error(`transition ${index + 1}: no analysis for ${transition.outgoing} or ${transition.incoming} in the cache`);
      }
      // Two sources in memory at a time, as in the mix.
      for (const key of [...sources.keys()]) if (key !== outgoing.file && key !== incoming.file) sources.delete(key);
      for (const track of [outgoing, incoming]) if (!sources.has(track.file)) sources.set(track.file, await codec.decodeAudio(track.file));
      const row = await measureTransition({ index, plan: transition, nextPlan: plan.transitions[index + 1], outgoing, incoming, wav, sources });
      rows.push(row);
      printTransition(row);
    }
  } finally {
    wav.close();
  }
  const measureSeconds = seconds(measureStarted);
  const length = checkLength(plan, wav.frames / wav.sampleRate);
  console.log('');
  console.log(
    `Mix length: ${fixed(length.writtenSeconds, 3)} s written, ${fixed(length.expectedSeconds, 3)} s from the plan (each track alone between its overlaps, ` +
      `plus the overlaps): ${fixed(length.errorMs, 1)} ms apart (<= ${TARGETS.lengthErrorMs}): ${verdict(length.pass)}`,
  );

  const browserStarted = process.hrtime.bigint();
  const report = await checkReport(files.report, rows.length, { browser: options.browser });
  const browserSeconds = seconds(browserStarted);
  printReport(report);

  const totalSeconds = seconds(started);
  const joins = rows.flatMap((row) => [row.joins.start, row.joins.end]);
  const counts = {
    analysed: tracks.filter((t) => t.analysis && t.analysis.bpm > 0).length,
    bodies: rows.filter((r) => r.body.outgoing.pass && r.body.incoming.pass).length,
    grids: rows.filter((r) => r.grid.pass).length,
    onsets: rows.filter((r) => r.onsets.verdict === 'pass').length,
    onsetsUnclear: rows.filter((r) => r.onsets.verdict === 'unclear').length,
    joins: joins.filter((j) => j.pass).length,
    levels: joins.filter((j) => Math.abs(j.levelErrorDb) <= TARGETS.levelDb).length,
    steps: joins.filter((j) => j.stepRatio <= TARGETS.stepRatio).length,
    widths: report.widths.filter((w) => w.pass).length,
  };
  const reportPass = report.sizePass && report.widths.length === 2 && counts.widths === 2;
  const allPass =
    counts.analysed === tracks.length &&
    counts.bodies === rows.length &&
    counts.grids === rows.length &&
    counts.onsets + counts.onsetsUnclear === rows.length &&
    counts.joins === joins.length &&
    length.pass &&
    reportPass &&
    totalSeconds <= TARGETS.runSeconds;
  const unclear = rows.filter((r) => r.onsets.verdict === 'unclear').map((r) => r.index + 1);
  const summary =
    `${allPass ? 'PASS' : 'FAIL'}${allPass && unclear.length ? ` (onsets unclear at transition ${unclear.join(', ')}: listen there)` : ''}: ${counts.analysed}/${tracks.length} tracks analysed; ` +
    `in both bodies ${counts.bodies}/${rows.length}; grids aligned ${counts.grids}/${rows.length}; on onsets ${counts.onsets}/${rows.length} (${counts.onsetsUnclear} unclear); ` +
    `joins meeting both targets ${counts.joins}/${joins.length} (level ${counts.levels}, step ${counts.steps}); ` +
    `mix length ${verdict(length.pass)}; report ${reportPass ? 'pass' : report.skipped ? `size ${verdict(report.sizePass)}, not opened (${report.skipped})` : 'FAIL'}; ${fixed(totalSeconds, 0)} s`;
  console.log('');
  console.log(summary);
  const timings = { encode: encodeSeconds, measure: measureSeconds, browser: browserSeconds, total: totalSeconds };
  fs.writeFileSync(options.out, markdown({ tracks, rows, report, run, summary, timings, options, length }));
  console.log(`Wrote ${path.relative(process.cwd(), options.out)}`);
  if (!allPass) process.exitCode = 1;
}

main().catch((error) => {
  console.error(error.stack || error.message);
  process.exitCode = 1;
});
