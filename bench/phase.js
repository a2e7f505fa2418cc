#!/usr/bin/env node
'use strict';

// Is the grid analyzeTrack fits to a real recording on the music's beat, or
// half a beat (or a third) off it? For every piece of music in the Debian
// packages the benchmarks use, the share of the grid's beats within 20 ms
// of an onset that aubioonset finds, on the full band and on the kick band
// (low-passed at 120 Hz), for the grid as fitted and moved by a quarter,
// a third, a half, two thirds and three quarters of a beat. A grid on the
// beat scores best unshifted on the kick band; one whose kick onsets score
// best half a beat off sits on the off-beats.
//
// Usage: node bench/phase.js [--only SUBSTRING] [--out FILE]
// Writes bench/PHASE.md (with --only: build-bench/PHASE-only.md).
// Onsets are cached in build-bench/phase-onsets/ (they do not depend on the
// analysis). Needs ffmpeg and aubio-tools (scripts/bench-setup.sh).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const { analyzeTrack } = require(ROOT);
const { onsetsOf, nearest, writeWav, kickBand, KICK_CUTOFF_HZ } = require('./onsets');
const { findRecordings, decodeStereo } = require('./recordings');

const RATE = 44100;
const TOLERANCE_SECONDS = 0.02;
const SHIFTS = [0, 0.25, 1 / 3, 0.5, 2 / 3, 0.75];
const FOLDERS = [
  '/usr/share/games/lincity-ng/music',
  '/usr/share/games/frozen-bubble/snd',
  '/usr/share/games/asc/music',
  '/usr/share/games/singularity/music',
];
const CACHE = path.join(ROOT, 'build-bench', 'phase-onsets');

function onsetsCached(file, channels) {
  fs.mkdirSync(CACHE, { recursive: true });
  const cached = path.join(CACHE, `${path.basename(file).replace(/\W+/g, '_')}.json`);
  if (fs.existsSync(cached)) return JSON.parse(fs.readFileSync(cached, 'utf8'));
  const wav = path.join(os.tmpdir(), `segue-phase-${process.pid}.wav`);
  writeWav(wav, kickBand(channels, RATE), RATE);
  const onsets = { full: onsetsOf(file), kick: onsetsOf(wav) };
  fs.rmSync(wav, { force: true });
  fs.writeFileSync(cached, JSON.stringify(onsets));
  return onsets;
}

function shares(beats, period, onsets) {
  return SHIFTS.map((shift) => {
    const moved = beats.map((b) => b + shift * period);
    return moved.filter((t) => Math.abs(nearest(onsets, t) - t) <= TOLERANCE_SECONDS).length / Math.max(1, moved.length);
  });
}

// The kick band's energy rise folded onto the grid: its mean over each of
// PROFILE_BINS slices of a beat (beat i to beat i + 1), in 2.9 ms blocks.
// Independent of aubio: where the bass drum's attacks sit within the beat.
const PROFILE_BINS = 20;
const BLOCK = 128;
function kickProfile(kick, beats) {
  // Energy over the 20 ms before each block's end (a 120 Hz band needs
  // that long to show a level, not a waveform).
  const blocks = Math.floor(kick.length / BLOCK);
  const span = Math.round(0.02 * RATE);
  const prefix = new Float64Array(kick.length + 1);
  for (let i = 0; i < kick.length; i += 1) prefix[i + 1] = prefix[i] + kick[i] * kick[i];
  const energy = new Float64Array(blocks);
  for (let b = 0; b < blocks; b += 1) {
    const end = (b + 1) * BLOCK;
    energy[b] = prefix[end] - prefix[Math.max(0, end - span)];
  }
  const sums = new Float64Array(PROFILE_BINS);
  const counts = new Float64Array(PROFILE_BINS);
  let k = 0;
  for (let b = 1; b < blocks; b += 1) {
    const t = ((b + 1) * BLOCK - span / 2) / RATE;
    while (k + 1 < beats.length && beats[k + 1] <= t) k += 1;
    if (k + 1 >= beats.length || t < beats[k]) continue;
    const phase = (t - beats[k]) / (beats[k + 1] - beats[k]);
    const bin = Math.min(PROFILE_BINS - 1, Math.floor(phase * PROFILE_BINS));
    sums[bin] += Math.max(0, energy[b] - energy[b - 1]);
    counts[bin] += 1;
  }
  const profile = Array.from(sums, (s, i) => (counts[i] ? s / counts[i] : 0));
  const peak = Math.max(...profile);
  return profile.map((v) => (peak > 0 ? v / peak : 0));
}

// The largest value within a bin of `at` (a fraction of the beat), with wrap-around.
const around = (profile, at) => {
  const centre = Math.round(at * PROFILE_BINS);
  return Math.max(...[-1, 0, 1].map((d) => profile[(((centre + d) % PROFILE_BINS) + PROFILE_BINS) % PROFILE_BINS]));
};

// The median signed distance from a beat to its nearest onset, over the
// beats with one within 60 ms: a grid a few milliseconds early or late
// shows here. (aubioonset places the attacks of a generated track with an
// exact grid 6.6 ms early: that is its own bias.)
function medianOffsetMs(beats, onsets) {
  const near = beats.map((b) => nearest(onsets, b) - b).filter((d) => Math.abs(d) <= 0.06).sort((a, b) => a - b);
  return near.length ? near[near.length >> 1] * 1000 : NaN;
}

const percent = (x) => `${Math.round(x * 100)}`;

// On the beat when both kick-band measures favour the grid over the grid
// half a beat off, off it when both favour the shifted grid, else unclear.
function verdict(row) {
  const countsOn = row.kick[0] >= row.kick[3];
  const riseOn = row.onBeat >= row.halfBeat;
  if (countsOn && riseOn) return 'on the beat';
  if (!countsOn && !riseOn) return 'half a beat off';
  return 'unclear';
}

function page(rows) {
  const mean = (pick) => rows.reduce((sum, row) => sum + pick(row), 0) / Math.max(1, rows.length);
  const cells = (list) => `${percent(list[0])} % (${list.slice(1).map(percent).join('/')})`;
  const tally = (name) => rows.filter((row) => verdict(row) === name).length;
  const lines = [
    '# Beat phase on real recordings',
    '',
    `Written by \`node bench/phase.js\` on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC: ${rows.length} pieces ` +
      'from Debian packages (lincity-ng-data, frozen-bubble-data, asc-music, singularity-music), decoded with ffmpeg at 44.1 kHz and analysed by analyzeTrack.',
    '',
    '"Full" and "kick": the share of grid beats within 20 ms of an onset aubioonset finds in the full band and in the kick band ' +
      `(mono sum low-passed at ${KICK_CUTOFF_HZ} Hz, 24 dB per octave), then in brackets the same for the grid moved ` +
      `${SHIFTS.slice(1).map((x) => x.toFixed(2)).join(', ')} of a beat. "Kick rise": the kick band's 20 ms energy rise folded ` +
      `onto the beats (${PROFILE_BINS} slices of a beat, peak 1.00), its height on the beat and half a beat on, and where it peaks ` +
      '(0 = on the beat): independent of aubio. Verdict: on the beat when both kick-band measures favour the grid over the grid ' +
      'moved half a beat, half a beat off when both favour the moved grid, else unclear. "Onset offset": the median signed ' +
      'distance from a beat to the nearest onset within 60 ms (aubioonset places the attacks of a generated track 6.6 ms early).',
    '',
    `**On the beat ${tally('on the beat')}, half a beat off ${tally('half a beat off')}, unclear ${tally('unclear')}. Mean on onsets: ` +
      `full band ${percent(mean((r) => r.full[0]))} % (half a beat off ${percent(mean((r) => r.full[3]))} %), kick band ` +
      `${percent(mean((r) => r.kick[0]))} % (half a beat off ${percent(mean((r) => r.kick[3]))} %).**`,
    '',
    '| Piece | BPM | Full | Kick | Onset offset full / kick | Kick rise on beat / half | Rise peaks at | Verdict |',
    '| --- | --- | --- | --- | --- | --- | --- | --- |',
  ];
  for (const row of rows) {
    lines.push(
      `| ${row.name} | ${row.bpm.toFixed(2)} | ${cells(row.full)} | ${cells(row.kick)} | ${row.offsetMs.full.toFixed(1)} / ${row.offsetMs.kick.toFixed(1)} ms | ${row.onBeat.toFixed(2)} / ${row.halfBeat.toFixed(2)} | ` +
        `${row.peakAt.toFixed(2)} | ${verdict(row)} |`,
    );
  }
  lines.push('');
  return lines.join('\n');
}

async function main() {
  const args = process.argv.slice(2);
  const onlyIndex = args.indexOf('--only');
  const only = onlyIndex >= 0 ? args[onlyIndex + 1] : '';
  const outIndex = args.indexOf('--out');
  const out = outIndex >= 0 ? args[outIndex + 1] : path.join(ROOT, only ? 'build-bench/PHASE-only.md' : 'bench/PHASE.md');
  const rows = [];
  for (const file of findRecordings(FOLDERS).filter((f) => f.includes(only))) {
    const channels = decodeStereo(file, RATE);
    if (channels[0].length / RATE < 20) continue;
    const result = await analyzeTrack({ channels, sampleRate: RATE });
    if (result.beats.length < 2) continue;
    const onsets = onsetsCached(file, channels);
    const period = 60 / result.bpm;
    const profile = kickProfile(kickBand(channels, RATE)[0], result.beats);
    rows.push({
      name: path.basename(file),
      bpm: result.bpm,
      full: shares(result.beats, period, onsets.full),
      kick: shares(result.beats, period, onsets.kick),
      offsetMs: { full: medianOffsetMs(result.beats, onsets.full), kick: medianOffsetMs(result.beats, onsets.kick) },
      onBeat: around(profile, 0),
      halfBeat: around(profile, 0.5),
      peakAt: profile.indexOf(1) / PROFILE_BINS,
    });
    process.stderr.write(`${path.basename(file)}: ${verdict(rows.at(-1))}\n`);
  }
  const text = page(rows);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, text);
  process.stdout.write(text);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
