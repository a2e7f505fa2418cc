#!/usr/bin/env node
'use strict';

// How the joins of a mix sound on real recordings: renders transitions
// between the soundtrack pieces of Debian's music packages (installed by
// scripts/bench-setup.sh), stitches each one twice, plainly (outgoing up to
// the overlap, the overlap, incoming from its resume point) and seamlessly
// (lib/stitch.js), and prints per join
//   - the level change across it against the unprocessed source's own
//     change at that point (K-weighted, 50 ms windows: a raw mean square
//     counts the DC offset some of these masters carry, which the render's
//     high-pass drops, as a 10 dB step nobody hears), target within 0.5 dB;
//   - the largest sample step at the join over the largest in the 10 ms
//     around it, target at most 1.5 (the source's own ratio is shown too).
//
// bench/mix-joins.js measures the joins of a whole `segue mix` instead.
//
// Usage: node bench/joins.js [--dir DIR]... [--all-pairs] [--limit N]
//   --dir DIR     folders of .ogg/.mp3/.flac/.wav recordings (default: the
//                 two music packages' folders)
//   --all-pairs   every ordered pair instead of each track into the next
//   --limit N     the first N recordings only
//   --ramp S, --crossfade S, --edge S, --stretched-crossfade S,
//   --stretched-edge S, --stretched-settle S
//                 the stitching's rampSeconds, crossfadeSeconds, edgeSeconds,
//                 stretchedCrossfadeSeconds, stretchedEdgeSeconds and
//                 stretchedSettleSeconds instead
//                 of its defaults
// Run `bash scripts/bench-setup.sh` first (the music packages, ffmpeg and
// the addon). Recordings are decoded with ffmpeg's command line into
// build-bench/joins-audio/ once; the grid is a regular one at a tempo
// estimated from the audio (bench/tempo.js), since the joins depend on
// where the engine cut, not on how exact the grid is.

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { regularGrid } = require('../lib/grid');
const { mapChannels, resampleRange } = require('../lib/audio');
const { loadEngine, loadCodec } = require('../lib/engine');
const { renderPair } = require('../lib/transition');
const { planJoins, shapeOutgoing, shapeIncoming, shapeOverlap, joinPieces } = require('../lib/stitch');
const { measureJoin } = require('../lib/join-metrics');
const { estimateTempo } = require('./tempo');

const ROOT = path.join(__dirname, '..');
const CACHE = path.join(ROOT, 'build-bench', 'joins-audio');
const DEFAULT_DIRS = ['/usr/share/games/asc/music', '/usr/share/games/singularity/music'];
const LEVEL_TARGET_DB = 0.5;
const STEP_TARGET = 1.5;
// Audio kept either side of each join for the measurements.
const CONTEXT_SECONDS = 2;

function parseArguments(argv) {
  const options = { dirs: [], allPairs: false, limit: Infinity, stitch: {} };
  const settings = {
    '--ramp': 'rampSeconds',
    '--crossfade': 'crossfadeSeconds',
    '--edge': 'edgeSeconds',
    '--stretched-crossfade': 'stretchedCrossfadeSeconds',
    '--stretched-edge': 'stretchedEdgeSeconds',
    '--stretched-settle': 'stretchedSettleSeconds',
  };
  for (let i = 0; i < argv.length; i += 1) {
    if (argv[i] === '--dir') options.dirs.push(argv[(i += 1)]);
    else if (settings[argv[i]]) options.stitch[settings[argv[i]]] = Number(argv[(i += 1)]);
    else if (argv[i] === '--all-pairs') options.allPairs = true;
    else if (argv[i] === '--limit') options.limit = Number(argv[(i += 1)]);
    else throw new Error(`unknown argument ${argv[i]}`);
  }
  if (options.dirs.length === 0) options.dirs = DEFAULT_DIRS;
  return options;
}

function listRecordings(dirs) {
  const files = [];
  for (const dir of dirs) {
    if (!fs.existsSync(dir)) {
      throw new Error(`${dir} is missing: run \`bash scripts/bench-setup.sh\`, which installs the music packages`);
    }
    for (const name of fs.readdirSync(dir).sort()) {
      if (/\.(ogg|mp3|flac|wav)$/i.test(name)) files.push(path.join(dir, name));
    }
  }
  return files;
}

// Decoded once into 16-bit WAV at the recording's own rate: that decode is
// the "unprocessed source" every join is measured against.
async function decode(file) {
  fs.mkdirSync(CACHE, { recursive: true });
  // Named after the package's folder too: both packages keep theirs in music/.
  const folders = path.dirname(file).split(path.sep).slice(-2).join('-');
  const base = `${folders}-${path.basename(file).replace(/\.[^.]+$/, '')}`.replace(/[^\w.-]+/g, '_');
  const wav = path.join(CACHE, `${base}.wav`);
  if (!fs.existsSync(wav)) {
    const run = spawnSync('ffmpeg', ['-v', 'error', '-y', '-i', file, '-vn', '-c:a', 'pcm_s16le', `${wav}.part.wav`], { encoding: 'utf8' });
    if (run.error) throw new Error(`ffmpeg could not be run (${run.error.message}): run \`bash scripts/bench-setup.sh\``);
    if (run.status !== 0) throw new Error(`ffmpeg could not decode ${file}: ${run.stderr.trim()}`);
    fs.renameSync(`${wav}.part.wav`, wav);
  }
  const gridFile = `${wav}.tempo.json`;
  if (!fs.existsSync(gridFile)) {
    const { channels, sampleRate } = await loadCodec().decodeAudio(wav);
    fs.writeFileSync(gridFile, JSON.stringify(estimateTempo(channels, sampleRate)));
  }
  return { name: path.basename(file), wav, tempo: JSON.parse(fs.readFileSync(gridFile, 'utf8')) };
}

async function loadTrack(entry) {
  const { channels, sampleRate } = await loadCodec().decodeAudio(entry.wav);
  const duration = channels[0].length / sampleRate;
  const grid = regularGrid({ bpm: entry.tempo.bpm, firstDownbeat: entry.tempo.firstBeat, duration });
  return { channels, sampleRate, ...grid };
}

/** Renders one transition as `segue mix` does (lib/transition.js) and measures both joins, plain and seamless. */
async function measureTransition(engine, current, next, settings, pair) {
  const started = process.hrtime.bigint();
  let rendered;
  try {
    rendered = await renderPair({ current, next, request: {}, enteredAtFrame: 0, index: 0, pair, diagnostics: false, engine });
  } catch (error) {
    return { rejected: error.message };
  }
  const renderMs = Number(process.hrtime.bigint() - started) / 1e6;
  const { headEndFrame: headEnd, resumeFrame, overlap: raw } = rendered;
  const result = { ...rendered.result, channels: raw.channels, sampleRate: raw.sampleRate };

  const stitchStarted = process.hrtime.bigint();
  const joins = await planJoins(current, next, result, { ...settings, outgoingEndFrame: headEnd, incomingResumeFrame: resumeFrame });
  const overlap = await shapeOverlap(joins, raw.channels, current, next);
  const stitchMs = Number(process.hrtime.bigint() - stitchStarted) / 1e6;

  const rate = joins.sampleRate;
  const convert = async (track, start, end) =>
    mapChannels(await resampleRange(track.channels, track.sampleRate, rate, Math.max(0, start), end), joins.channels);
  const atRate = (track, frame) => Math.round((frame * rate) / track.sampleRate);
  const headFrom = Math.max(0, headEnd - Math.round(CONTEXT_SECONDS * current.sampleRate));
  const tailTo = Math.min(next.channels[0].length, resumeFrame + Math.round(CONTEXT_SECONDS * next.sampleRate));
  const head = await convert(current, headFrom, headEnd);
  const tail = await convert(next, resumeFrame, tailTo);
  const variants = {
    plain: [head, raw.channels, tail],
    seamless: [
      shapeOutgoing(joins, head, rate, atRate(current, headFrom)),
      overlap,
      shapeIncoming(joins, tail, rate, atRate(next, resumeFrame)),
    ],
  };
  // The sources around the joins, unprocessed.
  const outgoingSource = await convert(current, headFrom, Math.min(current.channels[0].length, headEnd + (tailTo - resumeFrame)));
  const incomingFrom = Math.max(0, resumeFrame - (headEnd - headFrom));
  const incomingSource = await convert(next, incomingFrom, tailTo);
  const measured = {};
  for (const [name, parts] of Object.entries(variants)) {
    const mix = joinPieces(...parts);
    const first = parts[0][0].length;
    const second = first + parts[1][0].length;
    measured[name] = {
      start: measureJoin({ mix, joinFrame: first, source: outgoingSource, sourceFrame: head[0].length, sampleRate: rate }),
      end: measureJoin({
        mix,
        joinFrame: second,
        source: incomingSource,
        sourceFrame: atRate(next, resumeFrame) - atRate(next, incomingFrom),
        sampleRate: rate,
      }),
    };
  }
  return { result, joins, measured, renderMs, stitchMs };
}

const pad = (text, width) => String(text).padEnd(width);
const padLeft = (text, width) => String(text).padStart(width);
const fixed = (value, digits = 2) => (Number.isFinite(value) ? value.toFixed(digits) : String(value));

function printJoin(pair, edge, transition) {
  const join = transition.joins[edge];
  const { plain, seamless } = transition.measured;
  const ratio = edge === 'start' ? transition.result.outgoingTempoRatio : transition.result.incomingTempoRatio;
  console.log(
    [
      pad(pair, 44),
      pad(edge === 'start' ? 'in ' : 'out', 4),
      pad(join.stretched ? `x${fixed(ratio, 3)}` : 'as is', 7),
      padLeft(fixed(20 * Math.log10(join.gain)), 6),
      padLeft(fixed(plain[edge].levelErrorDb), 7),
      padLeft(fixed(plain[edge].stepRatio), 6),
      padLeft(fixed(seamless[edge].levelErrorDb), 7),
      padLeft(fixed(seamless[edge].stepRatio), 6),
      padLeft(fixed(seamless[edge].sourceStepRatio), 6),
    ].join(' '),
  );
}

function summarise(rows, variant) {
  const joins = rows.flatMap((row) => ['start', 'end'].map((edge) => row.measured[variant][edge]));
  const levels = joins.map((join) => Math.abs(join.levelErrorDb));
  const steps = joins.map((join) => join.stepRatio);
  const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
  const meets = joins.filter((join) => Math.abs(join.levelErrorDb) <= LEVEL_TARGET_DB && join.stepRatio <= STEP_TARGET).length;
  return {
    joins: joins.length,
    meets,
    levelMedian: median(levels),
    levelWorst: Math.max(...levels),
    stepMedian: median(steps),
    stepWorst: Math.max(...steps),
  };
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const engine = loadEngine();
  const files = listRecordings(options.dirs).slice(0, options.limit);
  if (files.length < 2) throw new Error('the joins benchmark needs at least two recordings');
  console.log(`Decoding ${files.length} recordings into ${path.relative(ROOT, CACHE)}/ (once) and estimating their tempi`);
  const entries = [];
  for (const file of files) entries.push(await decode(file));
  for (const entry of entries) console.log(`  ${pad(entry.name, 28)} ${fixed(entry.tempo.bpm, 1)} BPM`);

  const pairs = [];
  for (let a = 0; a < entries.length; a += 1) {
    if (options.allPairs) {
      for (let b = 0; b < entries.length; b += 1) if (a !== b) pairs.push([a, b]);
    } else {
      pairs.push([a, (a + 1) % entries.length]);
    }
  }

  console.log('');
  console.log('Per join: "in" is where the overlap starts (outgoing track), "out" where it ends (incoming track);');
  console.log('gain is the level the render left at that edge; level is the change across the join less the');
  console.log(`source's own (|x| <= ${LEVEL_TARGET_DB} dB), step the largest sample step at the join over the largest within 10 ms (<= ${STEP_TARGET}).`);
  console.log('');
  console.log(
    `${pad('transition', 44)} ${pad('join', 4)} ${pad('edge', 7)} ${padLeft('gain', 6)} ${padLeft('plain', 7)} ${padLeft('', 6)} ${padLeft('seaml.', 7)} ${padLeft('', 6)} ${padLeft('source', 6)}`,
  );
  console.log(
    `${pad('', 44)} ${pad('', 4)} ${pad('', 7)} ${padLeft('dB', 6)} ${padLeft('level', 7)} ${padLeft('step', 6)} ${padLeft('level', 7)} ${padLeft('step', 6)} ${padLeft('step', 6)}`,
  );
  const rows = [];
  const rejected = [];
  let renderMs = 0;
  let stitchMs = 0;
  let cache = new Map();
  for (const [a, b] of pairs) {
    // Two tracks in memory at a time, as in a mix.
    const wanted = new Map([
      [a, cache.get(a) || (await loadTrack(entries[a]))],
      [b, cache.get(b) || (await loadTrack(entries[b]))],
    ]);
    cache = wanted;
    const pair = `${entries[a].name} -> ${entries[b].name}`;
    const transition = await measureTransition(engine, wanted.get(a), wanted.get(b), options.stitch, pair);
    if (transition.rejected) {
      rejected.push(transition.rejected);
      continue;
    }
    renderMs += transition.renderMs;
    stitchMs += transition.stitchMs;
    rows.push(transition);
    printJoin(pair.slice(0, 44), 'start', transition);
    printJoin(pair.slice(0, 44), 'end', transition);
  }
  for (const line of rejected) console.log(`no transition: ${line}`);
  if (rows.length === 0) return;

  console.log('');
  console.log(`${pad('', 10)} ${padLeft('joins', 6)} ${padLeft('meet both', 10)} ${padLeft('|level| median', 15)} ${padLeft('worst', 7)} ${padLeft('step median', 12)} ${padLeft('worst', 7)}`);
  for (const variant of ['plain', 'seamless']) {
    const s = summarise(rows, variant);
    console.log(
      `${pad(variant, 10)} ${padLeft(s.joins, 6)} ${padLeft(s.meets, 10)} ${padLeft(`${fixed(s.levelMedian)} dB`, 15)} ${padLeft(fixed(s.levelWorst), 7)} ${padLeft(fixed(s.stepMedian), 12)} ${padLeft(fixed(s.stepWorst), 7)}`,
    );
  }
  console.log('');
  console.log(
    `Stitching (planning both joins and shaping the overlap) took ${fixed(stitchMs / rows.length, 1)} ms per transition; the render ${fixed(renderMs / rows.length, 0)} ms.`,
  );
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
