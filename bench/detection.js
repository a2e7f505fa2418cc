#!/usr/bin/env node
'use strict';

// Track analysis (analyzeTrack): accuracy on generated tracks whose grid,
// bars and key are exact, across 70-180 BPM and hard variants; speed on one
// core; and, on real recordings from Debian's game-music packages, how the
// grid sits on the onsets an independent detector (aubio's) finds, how far
// it drifts over the track, and the cue windows chosen, for a person to
// check by ear.
//
// Usage: node bench/detection.js [--quick] [--out FILE]
// Writes bench/DETECTION.md (a quick run: build-bench/DETECTION-quick.md).
// Expects the addon in build/; real recordings need ffmpeg, aubio-tools and
// the music packages that scripts/bench-setup.sh installs (skipped with a
// note when missing).

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const ROOT = path.join(__dirname, '..');
const { analyzeTrack } = require(ROOT);
const { generateTrack, generateTempoStep } = require(path.join(ROOT, 'lib', 'generator.js'));
const { onsetsOf, nearest } = require('./onsets');
const { findRecordings, decodeStereo } = require('./recordings');

const TARGETS = {
  tempoErrorPercent: 0.02,
  beatF: 0.98,
  beatOffsetP95Ms: 5,
  downbeatF: 0.95,
  keyExact: 0.85,
  keyExactOrRelative: 0.95,
  realTime: 100,
};

const RATE = 44100;
const MATCH_SECONDS = 0.07;
const KEYS = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'G#', 'A', 'Bb', 'B'].flatMap((tonic) => [
  `${tonic} minor`,
  `${tonic} major`,
]);
const PITCH = { C: 0, 'C#': 1, Db: 1, D: 2, 'D#': 3, Eb: 3, E: 4, F: 5, 'F#': 6, Gb: 6, G: 7, 'G#': 8, Ab: 8, A: 9, 'A#': 10, Bb: 10, B: 11 };

// ---- Audio variants, applied to the generated mono signal -----------------

function onePoleLowPass(samples, cutoffHz) {
  const a = Math.exp((-2 * Math.PI * cutoffHz) / RATE);
  const out = new Float32Array(samples.length);
  let y = 0;
  for (let i = 0; i < samples.length; i += 1) {
    y = (1 - a) * samples[i] + a * y;
    out[i] = y;
  }
  return out;
}

// Two one-pole sections: 12 dB per octave.
const lowPass = (samples, hz) => onePoleLowPass(onePoleLowPass(samples, hz), hz);
const highPass = (samples, hz) => {
  const low = lowPass(samples, hz);
  return samples.map((x, i) => x - low[i]);
};

function addNoise(samples, snrDb, seed) {
  let power = 0;
  for (const x of samples) power += x * x;
  power /= samples.length;
  const amplitude = Math.sqrt((power / 10 ** (snrDb / 10)) * 3);
  let state = seed >>> 0;
  return samples.map((x) => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return x + amplitude * (2 * (state / 2 ** 32) - 1);
  });
}

// A small Schroeder reverb: four combs into two all-passes, 40 % wet.
function reverb(samples) {
  const combs = [1557, 1617, 1491, 1422].map((delay) => ({ delay, buffer: new Float32Array(delay), index: 0 }));
  const allPasses = [225, 556].map((delay) => ({ delay, buffer: new Float32Array(delay), index: 0 }));
  const out = new Float32Array(samples.length);
  for (let i = 0; i < samples.length; i += 1) {
    let wet = 0;
    for (const comb of combs) {
      const delayed = comb.buffer[comb.index];
      comb.buffer[comb.index] = samples[i] + 0.84 * delayed;
      comb.index = (comb.index + 1) % comb.delay;
      wet += delayed;
    }
    wet *= 0.25;
    for (const pass of allPasses) {
      const delayed = pass.buffer[pass.index];
      const input = wet + 0.5 * delayed;
      pass.buffer[pass.index] = input;
      pass.index = (pass.index + 1) % pass.delay;
      wet = delayed - 0.5 * input;
    }
    out[i] = 0.6 * samples[i] + 0.4 * wet;
  }
  return out;
}

// The variants: each returns { samples, beats, downbeats, key, steady }.
const VARIANTS = {
  clean: (o) => plain(o),
  noise: (o) => ({ ...plain(o), map: (s) => addNoise(s, 6, o.seed) }),
  'low-pass 600 Hz': (o) => ({ ...plain(o), map: (s) => lowPass(s, 600) }),
  'high-pass 300 Hz': (o) => ({ ...plain(o), map: (s) => highPass(s, 300) }),
  reverb: (o) => ({ ...plain(o), map: reverb }),
  swing: (o) => plain({ ...o, swing: 0.12 }),
  drumless: (o) => plain({ ...o, drumlessBars: [8, 16] }),
  'intro and fade': (o) => introAndFade(o),
  'tempo change': (o) => tempoChange(o),
  'tempo change in body': (o) => tempoChangeInBody(o),
};

function plain(o) {
  const track = generateTrack({ ...o, sampleRate: RATE, channels: 1 });
  return { samples: track.channels[0], beats: track.beats, downbeats: track.downbeats, key: track.key, steady: true };
}

function introAndFade(o) {
  const base = plain(o);
  const barSeconds = (4 * 60) / o.bpm;
  const intro = Math.round(4 * barSeconds * RATE);
  const fade = Math.round(8 * barSeconds * RATE);
  const samples = new Float32Array(intro + base.samples.length);
  samples.set(base.samples, intro);
  for (let i = 0; i < fade; i += 1) samples[samples.length - fade + i] *= 1 - i / fade;
  const shift = intro / RATE;
  return {
    ...base,
    samples,
    beats: base.beats.map((t) => t + shift),
    downbeats: base.downbeats.map((t) => t + shift),
    cueTruth: { mixIn: shift, mixOut: (samples.length - fade) / RATE },
  };
}

// Half the track at the tempo, half 4 % faster, joined on a bar line. Each
// half is too short to reach the generator's chord sections (intro, build,
// outro: drums and a bass line of chord roots, no third anywhere), so the
// key's mode is not in the audio and the key is not scored here.
function tempoChange(o) {
  const bars = Math.floor((o.seconds * o.bpm) / 60 / 4 / 2);
  const first = generateTrack({ ...o, bars, sampleRate: RATE, channels: 1 });
  const second = generateTrack({ ...o, bpm: o.bpm * 1.04, bars, sampleRate: RATE, channels: 1 });
  const samples = new Float32Array(first.channels[0].length + second.channels[0].length);
  samples.set(first.channels[0]);
  samples.set(second.channels[0], first.channels[0].length);
  const at = first.channels[0].length / RATE;
  return {
    samples,
    beats: [...first.beats, ...second.beats.map((t) => t + at)],
    downbeats: [...first.downbeats, ...second.downbeats.map((t) => t + at)],
    key: first.key,
    steady: false,
    changeAt: at,
    keyHeard: false,
  };
}

// One arrangement whose second half runs 4 % faster: the tempo steps up on
// a bar line inside the body, with chords on both sides (the generator's
// sounds last whole beats, so the faster render is the same music).
function tempoChangeInBody(o) {
  const bars = Math.floor((o.seconds * o.bpm) / 60 / 4 / 2);
  const track = generateTempoStep({ ...o, bars: 2 * bars, sampleRate: RATE, channels: 1 }, bars, 1.04);
  return {
    samples: track.channels[0],
    beats: track.beats,
    downbeats: track.downbeats,
    key: track.key,
    steady: false,
    changeAt: track.changeSeconds,
  };
}

// ---- Measures ----------------------------------------------------------------

// One-to-one matching within the tolerance, in time order; returns the
// F-measure and the signed offsets of the matches.
function match(detected, truth) {
  const offsets = [];
  let j = 0;
  for (const t of truth) {
    while (j < detected.length && detected[j] < t - MATCH_SECONDS) j += 1;
    if (j < detected.length && Math.abs(detected[j] - t) <= MATCH_SECONDS) {
      offsets.push(detected[j] - t);
      j += 1;
    }
  }
  const precision = detected.length ? offsets.length / detected.length : 0;
  const recall = truth.length ? offsets.length / truth.length : 0;
  const f = precision + recall > 0 ? (2 * precision * recall) / (precision + recall) : 0;
  return { f, offsets };
}

// Detections inside the music: from half a beat before its first true beat
// to half a beat after its last (a grid carried on into a silent intro or
// past the end is not wrong).
function within(times, truth) {
  const period = truth.length > 1 ? truth[1] - truth[0] : 0.5;
  return times.filter((t) => t >= truth[0] - period / 2 && t <= truth[truth.length - 1] + period / 2);
}

function keyParts(name) {
  const [tonic, mode] = name.split(' ');
  return { pc: PITCH[tonic], minor: mode === 'minor' };
}

function keyRelation(found, truth) {
  if (!found) return 'none';
  const a = keyParts(found.name);
  const b = keyParts(truth);
  if (a.pc === b.pc && a.minor === b.minor) return 'exact';
  const relative = b.minor ? (b.pc + 3) % 12 : (b.pc + 9) % 12;
  if (a.minor !== b.minor && a.pc === relative) return 'relative';
  if (a.minor === b.minor && ((a.pc - b.pc + 12) % 12 === 7 || (a.pc - b.pc + 12) % 12 === 5)) return 'fifth';
  if (a.pc === b.pc) return 'parallel';
  return 'other';
}

const percentile = (values, p) => {
  if (!values.length) return NaN;
  const sorted = [...values].sort((x, y) => x - y);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};
const mean = (values) => (values.length ? values.reduce((s, v) => s + v, 0) / values.length : NaN);

// ---- Generated material ------------------------------------------------------

async function runGenerated(settings) {
  const rows = [];
  let index = 0;
  for (const bpm of settings.tempos) {
    for (const [variant, make] of Object.entries(VARIANTS)) {
      // The variant added last takes its key and seed off the sequence, so
      // the others' tracks stay those of earlier pages.
      const added = variant === 'tempo change in body';
      const key = KEYS[(index + (added ? 11 : 0)) % KEYS.length];
      const seed = 1 + ((index + (added ? 3 : 0)) % 7);
      if (!added) index += 1;
      if (settings.only && !settings.only.includes(variant)) continue;
      const made = make({ bpm, key, seed, seconds: settings.seconds });
      const samples = made.map ? made.map(made.samples) : made.samples;
      const result = await analyzeTrack({ channels: [samples], sampleRate: RATE });
      const beats = match(within(result.beats, made.beats), made.beats);
      const downbeats = match(within(result.downbeats, made.downbeats), made.downbeats);
      const row = {
        bpm,
        variant,
        key,
        found: result.key ? result.key.name : null,
        relation: keyRelation(result.key, key),
        keyScored: made.keyHeard !== false,
        detectedBpm: result.bpm,
        tempoError: made.steady ? (Math.abs(result.bpm - bpm) / bpm) * 100 : null,
        beatF: beats.f,
        offsets: beats.offsets,
        downbeatF: downbeats.f,
        changes: result.tempoChanges,
        changeAt: made.changeAt,
        cues: result.cues,
        cueTruth: made.cueTruth,
      };
      rows.push(row);
      process.stderr.write(
        `${String(bpm).padStart(3)} ${variant.padEnd(16)} ${result.bpm.toFixed(3).padStart(8)} BPM beats F ${beats.f.toFixed(3)} downbeats F ${downbeats.f.toFixed(3)} key ${key} -> ${row.found}\n`,
      );
    }
  }
  return rows;
}

// ---- Speed: a child process with one worker thread ---------------------------

function measureSpeed(seconds) {
  const script = `
    const { analyzeTrack } = require(${JSON.stringify(ROOT)});
    const { generateTrack } = require(${JSON.stringify(path.join(ROOT, 'lib', 'generator.js'))});
    const track = generateTrack({ bpm: 126, key: 'F minor', seconds: ${seconds}, sampleRate: ${RATE}, channels: 2, seed: 3 });
    (async () => {
      await analyzeTrack({ channels: track.channels.map((c) => c.subarray(0, ${RATE} * 10)), sampleRate: ${RATE} });
      const runs = [];
      for (let i = 0; i < 3; i += 1) {
        const cpu = process.cpuUsage();
        const wall = process.hrtime.bigint();
        await analyzeTrack({ channels: track.channels, sampleRate: ${RATE} });
        const used = process.cpuUsage(cpu);
        runs.push({ cpu: (used.user + used.system) / 1e6, wall: Number(process.hrtime.bigint() - wall) / 1e9 });
      }
      process.stdout.write(JSON.stringify({ seconds: track.channels[0].length / ${RATE}, runs }));
    })();
  `;
  const run = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, UV_THREADPOOL_SIZE: '1' },
    encoding: 'utf8',
    maxBuffer: 1 << 20,
  });
  if (run.status !== 0) throw new Error(`speed run failed: ${run.stderr}`);
  const { seconds: length, runs } = JSON.parse(run.stdout);
  const cpu = Math.min(...runs.map((r) => r.cpu));
  const wall = Math.min(...runs.map((r) => r.wall));
  return { length, cpu, wall, realTime: length / cpu };
}

// ---- Real recordings -----------------------------------------------------------

// Pieces shorter than 20 s (the games' sound effects) are skipped.
const MUSIC_FOLDERS = ['/usr/share/games/lincity-ng/music', '/usr/share/games/frozen-bubble/snd'];

function hasTool(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`]).status === 0;
}

async function runRecordings() {
  const files = findRecordings(MUSIC_FOLDERS);
  if (!files.length || !hasTool('ffmpeg') || !hasTool('aubioonset')) return { skipped: true, rows: [] };
  const rows = [];
  for (const file of files) {
    const channels = decodeStereo(file, RATE);
    const seconds = channels[0].length / RATE;
    if (seconds < 20) continue;
    const result = await analyzeTrack({ channels, sampleRate: RATE });
    const onsets = onsetsOf(file);
    const offsets = result.beats.map((b) => nearest(onsets, b) - b);
    const near = offsets.filter((o) => Math.abs(o) <= 0.02).length / Math.max(1, offsets.length);
    // Drift: the median offset to onsets within 50 ms, in the first and the
    // last quarter of the beats.
    const quarter = Math.floor(offsets.length / 4);
    const medianNear = (list) => percentile(list.filter((o) => Math.abs(o) <= 0.05), 0.5);
    const drift = (medianNear(offsets.slice(-quarter)) - medianNear(offsets.slice(0, quarter))) * 1000;
    rows.push({
      name: path.basename(file),
      seconds,
      bpm: result.bpm,
      key: result.key ? `${result.key.name} (${result.key.camelot})` : '-',
      near,
      drift,
      cues: result.cues,
      confidence: result.confidence,
      changes: result.tempoChanges.length,
    });
    process.stderr.write(`${path.basename(file)}: ${result.bpm.toFixed(2)} BPM, ${(near * 100).toFixed(0)} % on onsets\n`);
  }
  return { skipped: false, rows };
}

// ---- Report --------------------------------------------------------------------

const fmt = (x, digits = 3) => (Number.isFinite(x) ? x.toFixed(digits) : '-');
const verdict = (pass) => (pass ? 'pass' : 'FAIL');
const clock = (t) => `${Math.floor(t / 60)}:${(t % 60).toFixed(1).padStart(4, '0')}`;

function report(rows, speed, recordings, settings) {
  const steady = rows.filter((r) => r.tempoError !== null);
  const tempoErrors = steady.map((r) => r.tempoError);
  const allOffsets = rows.flatMap((r) => r.offsets.map((o) => Math.abs(o) * 1000));
  const keyed = rows.filter((r) => r.keyScored);
  const relations = {};
  for (const r of keyed) relations[r.relation] = (relations[r.relation] || 0) + 1;
  const share = (kind) => (relations[kind] || 0) / keyed.length;
  const figures = {
    tempo: percentile(tempoErrors, 0.95),
    beatF: mean(rows.map((r) => r.beatF)),
    p95: percentile(allOffsets, 0.95),
    downbeatF: mean(rows.map((r) => r.downbeatF)),
    keyExact: share('exact'),
    keyExactOrRelative: share('exact') + share('relative'),
  };
  const lines = [];
  lines.push('# Track analysis benchmark');
  lines.push('');
  lines.push(
    `Generated by \`node bench/detection.js${settings.quick ? ' --quick' : ''}\` on ${new Date().toISOString().slice(0, 10)}; ` +
      `${os.cpus()[0].model}, ${os.cpus().length} cores (shared), Node ${process.version}.`,
  );
  lines.push('');
  lines.push('## Targets on generated tracks');
  lines.push('');
  lines.push(
    `${rows.length} tracks: ${settings.tempos.length} tempos from ${settings.tempos[0]} to ${settings.tempos[settings.tempos.length - 1]} BPM × ${Object.keys(VARIANTS).length} variants, ` +
      `${settings.seconds} s each (the variant with an intro a little longer, the tempo changes about as long), mono 44.1 kHz, keys cycling through all 24.`,
  );
  lines.push('');
  lines.push('| Measure | Target | Measured | Result |');
  lines.push('| --- | --- | --- | --- |');
  lines.push(`| Tempo error, 95th percentile over steady tracks | ≤ ${TARGETS.tempoErrorPercent} % | ${fmt(figures.tempo, 4)} % (max ${fmt(Math.max(...tempoErrors), 4)} %) | ${verdict(figures.tempo <= TARGETS.tempoErrorPercent)} |`);
  lines.push(`| Beat F-measure (±70 ms), mean | ≥ ${TARGETS.beatF} | ${fmt(figures.beatF)} | ${verdict(figures.beatF >= TARGETS.beatF)} |`);
  lines.push(`| Beat offset, 95th percentile of matched beats | ≤ ${TARGETS.beatOffsetP95Ms} ms | ${fmt(figures.p95, 2)} ms | ${verdict(figures.p95 <= TARGETS.beatOffsetP95Ms)} |`);
  lines.push(`| Downbeat F-measure (±70 ms), mean | ≥ ${TARGETS.downbeatF} | ${fmt(figures.downbeatF)} | ${verdict(figures.downbeatF >= TARGETS.downbeatF)} |`);
  lines.push(`| Key exact | ≥ ${TARGETS.keyExact} | ${fmt(figures.keyExact)} | ${verdict(figures.keyExact >= TARGETS.keyExact)} |`);
  lines.push(`| Key exact or relative | ≥ ${TARGETS.keyExactOrRelative} | ${fmt(figures.keyExactOrRelative)} | ${verdict(figures.keyExactOrRelative >= TARGETS.keyExactOrRelative)} |`);
  lines.push(`| Speed, stereo 44.1 kHz, one worker thread (CPU time) | ≥ ${TARGETS.realTime}× real time | ${fmt(speed.realTime, 0)}× (${fmt(speed.cpu, 2)} s CPU, ${fmt(speed.wall, 2)} s wall for ${fmt(speed.length, 0)} s) | ${verdict(speed.realTime >= TARGETS.realTime)} |`);
  lines.push('');
  lines.push(
    'The tempo change in body variant is one arrangement of 2 × 13 to 33 bars whose second half runs 4 % faster ' +
      '(`generateTempoStep`): the step falls on a bar line inside the body, often just before a break, with chords on both ' +
      'sides. The tracker\'s smoothed tempo hides such a step or places it beats off; the analysis reads it from the onsets ' +
      '(engine/detection/tempo_steps.hpp). "Change found near the join": a change reported within four beats of it.',
  );
  lines.push('');
  const falseChanges = steady.filter((r) => r.changes.length > 0);
  lines.push(
    `Tempo changes reported on steady tracks (false changes): ${falseChanges.length} of ${steady.length}` +
      `${falseChanges.length ? ` (${falseChanges.map((r) => `${r.bpm} ${r.variant}`).join(', ')})` : ''}.`,
  );
  lines.push('');
  lines.push(
    `Key confusions, apart: exact ${relations.exact || 0}, relative ${relations.relative || 0}, fifth ${relations.fifth || 0}, ` +
      `parallel ${relations.parallel || 0}, other ${relations.other || 0}, none ${relations.none || 0} (of ${keyed.length}).`,
  );
  lines.push('');
  lines.push(
    `The key is scored on the ${keyed.length} tracks whose chords carry it, not on the tempo-change variant: its two joined ` +
      'half-length tracks never reach the generator\'s chord sections (drums and a bass line of chord roots, no third anywhere), ' +
      'so their mode is not in the audio. Measured with this estimator on the 24 keys at 94, 124 and 150 BPM: 68 of 72 single ' +
      '90 s tracks read in their key, 17 of 72 single 45 s (chordless) ones and 23 of 72 of those joined tracks; with the two ' +
      'halves taken from one 90 s arrangement (chords on both sides of the join), 69 of 72. The tempo change itself leaves the key ' +
      'alone (frequencies are fixed in hertz; nothing is resampled or pitch-shifted). The misses left are major keys read as their ' +
      'relative minor or their subdominant, and stay so with everything below 100 to 250 Hz filtered out: the estimator weighs the ' +
      'chords that way, not the bass. Changes to the estimator measured against them (chroma averaged over 5 s, 30 s or the whole ' +
      'track instead of 10 s; key strengths summed in place of the votes; a second estimate over the bass register, the audio read ' +
      'one or two octaves up, where the kick\'s pitch then dominates) each read fewer keys right, so it stays as it is.',
  );
  lines.push('');
  lines.push('### By variant');
  lines.push('');
  lines.push('| Variant | Tempo error max | Beat F | Beat offset p95 | Downbeat F | Key exact | Notes |');
  lines.push('| --- | --- | --- | --- | --- | --- | --- |');
  for (const variant of Object.keys(VARIANTS)) {
    const group = rows.filter((r) => r.variant === variant);
    const errors = group.filter((r) => r.tempoError !== null).map((r) => r.tempoError);
    let notes = '';
    if (variant.startsWith('tempo change')) {
      const found = group.filter((r) => r.changes.some((c) => Math.abs(c.time - r.changeAt) < 4 * (60 / r.bpm))).length;
      notes = `change found near the join in ${found} of ${group.length}`;
    }
    if (variant === 'intro and fade') {
      const inOk = group.filter((r) => Math.abs(r.cues.mixIn - r.cueTruth.mixIn) < 0.01).length;
      const outOk = group.filter((r) => Math.abs(r.cues.mixOut - r.cueTruth.mixOut) < (4 * 60) / r.bpm + 0.01).length;
      notes = `mix-in on the first bar of music in ${inOk} of ${group.length}; mix-out within a bar of the fade's start in ${outOk}`;
    }
    lines.push(
      `| ${variant} | ${errors.length ? `${fmt(Math.max(...errors), 4)} %` : '-'} | ${fmt(mean(group.map((r) => r.beatF)))} | ` +
        `${fmt(percentile(group.flatMap((r) => r.offsets.map((o) => Math.abs(o) * 1000)), 0.95), 2)} ms | ` +
        `${fmt(mean(group.map((r) => r.downbeatF)))} | ${group.filter((r) => r.relation === 'exact').length}/${group.length}${group.some((r) => !r.keyScored) ? ' (not scored)' : ''} | ${notes} |`,
    );
  }
  lines.push('');
  lines.push('### Tracks that missed a target');
  lines.push('');
  const misses = rows.filter(
    (r) => (r.tempoError ?? 0) > TARGETS.tempoErrorPercent || r.beatF < TARGETS.beatF || r.downbeatF < TARGETS.downbeatF || (r.keyScored && r.relation !== 'exact'),
  );
  if (!misses.length) lines.push('None.');
  else {
    lines.push('| BPM | Variant | Found BPM | Beat F | Downbeat F | Key | Found key |');
    lines.push('| --- | --- | --- | --- | --- | --- | --- |');
    for (const r of misses) {
      lines.push(`| ${r.bpm} | ${r.variant} | ${fmt(r.detectedBpm, 3)} | ${fmt(r.beatF)} | ${fmt(r.downbeatF)} | ${r.key} | ${r.found ?? '-'} (${r.keyScored ? r.relation : 'not scored'}) |`);
    }
  }
  lines.push('');
  lines.push('## Real recordings');
  lines.push('');
  if (recordings.skipped) {
    lines.push('Skipped: no recordings, ffmpeg or aubioonset on this machine (`bash scripts/bench-setup.sh` installs them).');
  } else {
    lines.push(
      'Pieces from Debian packages (lincity-ng-data, frozen-bubble-data), decoded with ffmpeg. "On onsets": the share of grid beats ' +
        'within 20 ms of an onset found by aubioonset (an independent detector). "Drift": the median beat-to-onset offset in the last ' +
        'quarter of the track less that in the first quarter. The cue windows are listed for a person to check by ear.',
    );
    lines.push('');
    lines.push('| Piece | Length | BPM | Key | On onsets | Drift | Mix in | Mix out | Confidence (tempo / beats / downbeats / key) | Tempo changes |');
    lines.push('| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |');
    for (const r of recordings.rows) {
      const c = r.confidence;
      lines.push(
        `| ${r.name} | ${clock(r.seconds)} | ${fmt(r.bpm, 2)} | ${r.key} | ${fmt(r.near * 100, 0)} % | ${fmt(r.drift, 1)} ms | ` +
          `${clock(r.cues.mixIn)} | ${clock(r.cues.mixOut)} | ${fmt(c.tempo, 2)} / ${fmt(c.beats, 2)} / ${fmt(c.downbeats, 2)} / ${fmt(c.key, 2)} | ${r.changes} |`,
      );
    }
  }
  lines.push('');
  return lines.join('\n');
}

async function main() {
  const args = process.argv.slice(2);
  const quick = args.includes('--quick');
  const outIndex = args.indexOf('--out');
  // --only VARIANT[,VARIANT]: those variants alone (same keys and seeds as
  // in a full run), without the speed run or the recordings; for iterating.
  const onlyIndex = args.indexOf('--only');
  const only = onlyIndex >= 0 ? args[onlyIndex + 1].split(',') : null;
  const settings = quick
    ? { quick, only, tempos: [70, 100, 124, 150, 180], seconds: 90, speedSeconds: 120 }
    : { quick, only, tempos: [70, 78, 86, 94, 102, 110, 118, 124, 128, 132, 140, 150, 160, 170, 180], seconds: 90, speedSeconds: 300 };
  const out =
    outIndex >= 0 ? args[outIndex + 1] : path.join(ROOT, quick ? 'build-bench/DETECTION-quick.md' : 'bench/DETECTION.md');
  const speed = only ? { realTime: NaN } : measureSpeed(settings.speedSeconds);
  process.stderr.write(`speed: ${speed.realTime.toFixed(0)}x real time\n`);
  const rows = await runGenerated(settings);
  const recordings = only ? { skipped: true, rows: [] } : await runRecordings();
  const page = report(rows, speed, recordings, settings);
  fs.mkdirSync(path.dirname(out), { recursive: true });
  fs.writeFileSync(out, page);
  process.stdout.write(page);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
