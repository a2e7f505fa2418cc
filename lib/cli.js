'use strict';

// The `segue` command: render one transition, mix a playlist, run the demo
// or write example tracks. Bad input ends with a one-line message and exit
// code 2, a transition the engine turns down with its reason and exit code 1.

const fs = require('node:fs');
const path = require('node:path');
const { parseArgs } = require('node:util');
const { UsageError, RejectionError } = require('./errors');
const { parseNumber, parseWholeNumber, parseBeatLengths, readWindow, readDuckCurve } = require('./options');
const { fileEntry, memoryEntry } = require('./tracks');
const { readPlaylist } = require('./playlist');
const { runMix, DEFAULT_EXCERPT_SECONDS } = require('./mix');
const { buildReport } = require('./report');
const { planText } = require('./plan-text');
const { AudioSink, writeAudioFile, checkOutputFile, checkSampleFormat } = require('./audio-output');
const { generateTrack } = require('./generator');
const { formatSidecar, sidecarPathFor } = require('./grid');
const { Outputs } = require('./outputs');
const { tempoNote } = require('./tempo-note');
const { clockText } = require('./number-text');
const { createProgress } = require('./progress');
const { loadEngine } = require('./engine');
const { analyzeCommand, HELP: ANALYZE_HELP } = require('./analyze-command');
const { createAnalyser } = require('./analysis');

const ROOT = path.join(__dirname, '..');

const HELP = {
  main: `Usage: segue <command> [options]

Commands:
  render <outgoing> <incoming> -o mix.wav          one transition between two tracks
  mix <playlist.json> -o set.flac                   a continuous mix of a playlist
  analyze FILE…                                     tempo, key and cue windows; writes beat files
  demo [--out DIR]                                  render the built-in example tracks
  generate -o track.wav [--bpm N] [--key K]         write an example track and its beat file

Tracks may be WAV, FLAC, Ogg Vorbis, Opus or MP3 files; audio is written as
WAV, FLAC, Ogg Vorbis (.ogg), Opus or MP3, chosen by the file's extension.
AAC/M4A is not read: convert it first (ffmpeg -i song.m4a song.flac).

Run "segue <command> --help" for the options of a command, "segue --version"
for the version.
Exit codes: 0 done, 1 the engine found no acceptable transition, 2 bad input,
70 an internal fault (set SEGUE_TRACE=1 to print its stack), 130 and 143
interrupted by Ctrl-C or SIGTERM (no output is left half-written).`,

  render: `Usage: segue render <outgoing> <incoming> [-o mix.wav] [options]

Plans and renders the transition from the outgoing to the incoming track and
writes the stitched mix: the outgoing track up to the overlap, the overlap,
then the incoming track from where the overlap left it. Tracks are WAV,
FLAC, Ogg Vorbis, Opus or MP3 files (AAC/M4A: convert it first, e.g.
ffmpeg -i song.m4a song.flac). Tracks longer than the engine takes are
sliced around the overlap. The engine's summary is printed as it wrote it,
with the plan on the full tracks beside it; all times you give are on the
full tracks.

Output (audio as .wav, .flac, .ogg, .opus or .mp3, by the file's extension):
  -o, --output FILE            the stitched mix
      --overlap FILE           the overlap alone
      --report FILE            an HTML report of what the transition did
      --plan FILE              the plan as JSON (full-track times), for scripts
      --format 16|24|32f       sample format of WAV files (default 16); FLAC
                               takes 16 or 24, the lossy formats ignore it

Beat information, per track (outgoing shown; incoming the same):
  (default)                    song.json beside song.mp3: {"bpm":…, "beats":[…], "downbeats":[…]}
      --outgoing-grid FILE     a beat file elsewhere
      --outgoing-bpm N         a regular grid at N BPM instead of a beat file, with
      --outgoing-first-downbeat S   the first downbeat at S seconds (default 0)
      --outgoing-beats-per-bar N    and N beats to a bar (default 4)
      --bpm, --first-downbeat, --beats-per-bar   the same for both tracks
  A track with none of these is analysed (see segue analyze); analyses are
  remembered by the file's content in --cache-dir DIR (default
  $SEGUE_CACHE_DIR, else $XDG_CACHE_HOME/segue, else ~/.cache/segue).

Where the transition may lie (seconds or m:ss, on the full track):
      --outgoing-start A..B    the overlap starts on the outgoing track between A and B
      --outgoing-end A..B      the outgoing track is consumed up to a point between A and B
      --incoming-start A..B    the incoming track enters between A and B
      --incoming-end A..B      the overlap ends on the incoming track between A and B
      --beat-lengths 8,16      overlap lengths in beats to consider (default: all)
      --duck-curve FILE        values laid evenly over the whole outgoing track (JSON
                               array or numbers separated by blanks); in a filtered
                               blend 1 closes the outgoing low-pass as planned, 0 holds
                               it open
      --no-cue-windows         for an analysed track given no window, do not keep the
                               overlap between where its body starts and ends
      --verbose                say which tracks were analysed and which came from the cache
      --diagnostics            add the chosen candidate's scores to the summary

  -h, --help                   this text

Example:
  segue render a.mp3 b.flac -o mix.opus --report mix.html --beat-lengths 16,32`,

  mix: `Usage: segue mix <playlist.json> -o set.flac [options]

Mixes the playlist's tracks into one continuous audio file, with one
rendered transition per consecutive pair. The playlist is a JSON list of
audio files (WAV, FLAC, Ogg Vorbis, Opus or MP3; beat file beside each, as
song.json for song.mp3) or an object:

  { "tracks": ["a.mp3", {"file": "b.flac", "bpm": 126}, {"file": "c.wav", "grid": "c-beats.json"}],
    "transitions": [{"outgoing": {"start": "2:30..2:45"}, "beatLengths": [16]}],
    "beatLengths": [8, 16, 32], "diagnostics": false }

Paths are relative to the playlist. A track with no beat information is
analysed (see segue analyze) and, unless its transition gives windows, mixed
between where its body starts and ends. Options:
  -o, --output FILE            the mix (required): .wav, .flac, .ogg, .opus or .mp3
      --report FILE            an HTML report covering every transition
      --plan FILE              every transition's plan as JSON (full-track times)
      --format 16|24|32f       sample format of a WAV mix (default 16); FLAC
                               takes 16 or 24, the lossy formats ignore it
      --diagnostics            scores in every summary
      --cache-dir DIR          where analyses are remembered (default $SEGUE_CACHE_DIR,
                               else $XDG_CACHE_HOME/segue, else ~/.cache/segue)
      --no-cue-windows         mix analysed tracks anywhere the engine chooses
      --verbose                say which tracks were analysed and which came from the cache
  -h, --help                   this text`,

  demo: `Usage: segue demo [--out DIR]

Generates two example tracks (124 BPM in A minor and 128 BPM in C major,
about 90 s each), renders the transition between them and writes into DIR
(default out/ in the current folder): demo-overlap.wav, demo-mix.wav and demo.html.`,

  generate: `Usage: segue generate -o track.wav [options]

Writes a deterministic example track (drums, bass and chords) and its beat
file track.json beside it. The track may be .wav, .flac, .ogg, .opus or .mp3.
      --bpm N            tempo (default 124)
      --key KEY          e.g. "A minor", "F# major", "Ebm" (default A minor)
      --seconds S        length cap: as many whole bars as fit (default 90)
      --seed N           varies the groove (default 1)
      --rate HZ          sample rate (default 48000)
      --mono             one channel instead of two
      --format 16|24|32f sample format of WAV (FLAC: 16, 24) (default 16)`,
  analyze: ANALYZE_HELP,
};

// A value such as -5 or -0.5 after an option that takes one is that
// option's value (to be judged as a number), not an unknown option.
const NEGATIVE_NUMBER = /^-(\d|\.\d)/;

function joinNegativeValues(args, options) {
  const takesValue = new Set();
  for (const [name, option] of Object.entries(options)) {
    if (option.type !== 'string') continue;
    takesValue.add(`--${name}`);
    if (option.short) takesValue.add(`-${option.short}`);
  }
  const joined = [];
  for (let i = 0; i < args.length; i += 1) {
    if (args[i] === '--') return joined.concat(args.slice(i));
    if (takesValue.has(args[i]) && i + 1 < args.length && NEGATIVE_NUMBER.test(args[i + 1])) {
      joined.push(`${args[i]}=${args[i + 1]}`.replace(/^-(\w)=/, '-$1'));
      i += 1;
    } else {
      joined.push(args[i]);
    }
  }
  return joined;
}

function parse(command, args, options) {
  try {
    return parseArgs({
      args: joinNegativeValues(args, options),
      options: { ...options, help: { type: 'boolean', short: 'h' } },
      allowPositionals: true,
      strict: true,
    });
  } catch (error) {
    const unknown = /Unknown option '([^']+)'/.exec(error.message);
    if (unknown) throw new UsageError(`unknown option ${unknown[1]} (see segue ${command} --help)`);
    const missing = /Option '(?:-\w, )?(--[\w-]+)[^']*' argument missing/.exec(error.message);
    if (missing) throw new UsageError(`option ${missing[1]} needs a value`);
    const notString = /Option '(?:-\w, )?(--[\w-]+)[^']*' argument is ambiguous/.exec(error.message);
    if (notString) throw new UsageError(`option ${notString[1]} needs a value`);
    const boolean = /Option '(?:-\w, )?(--[\w-]+)' does not take an argument/.exec(error.message);
    if (boolean) throw new UsageError(`option ${boolean[1]} takes no value`);
    throw new UsageError(error.message.split('\n')[0]);
  }
}

/**
 * Runs `work` with the outputs' temporary files in place, then renames them
 * all into place; on any failure none of them is left behind.
 */
async function withOutputs(outputs, work) {
  outputs.prepare();
  try {
    const value = await work();
    outputs.commit();
    return value;
  } catch (error) {
    outputs.abort();
    throw error;
  }
}

const GRID_FLAGS = ['bpm', 'first-downbeat', 'beats-per-bar'];

/** Where a track's beats come from, from the render command's flags. */
function gridFromFlags(values, role) {
  const own = (flag) => values[`${role}-${flag}`];
  const sidecar = values[`${role}-grid`];
  const ownGiven = GRID_FLAGS.filter((flag) => own(flag) !== undefined);
  if (sidecar !== undefined && ownGiven.length > 0) {
    throw new UsageError(`give either --${role}-grid or --${role}-${ownGiven[0]}, not both`);
  }
  if (sidecar !== undefined) return { sidecar };
  const pick = (flag) => (own(flag) !== undefined ? [own(flag), `--${role}-${flag}`] : values[flag] !== undefined ? [values[flag], `--${flag}`] : [undefined]);
  const [bpm, bpmFlag] = pick('bpm');
  const [first, firstFlag] = pick('first-downbeat');
  const [perBar, perBarFlag] = pick('beats-per-bar');
  if (bpm === undefined) {
    if (first !== undefined || perBar !== undefined) {
      throw new UsageError(`${firstFlag || perBarFlag} needs a tempo: give --bpm or --${role}-bpm as well`);
    }
    return {};
  }
  const tempo = parseNumber(bpm, bpmFlag);
  if (!(tempo > 0)) throw new UsageError(`${bpmFlag} "${bpm}" is not a tempo: give a number of beats per minute above 0`);
  const firstDownbeat = first === undefined ? 0 : parseNumber(first, firstFlag);
  if (firstDownbeat < 0) throw new UsageError(`${firstFlag} "${first}" is before the track begins: give 0 or more seconds`);
  return {
    bpm: tempo,
    firstDownbeat,
    beatsPerBar: perBar === undefined ? 4 : parseWholeNumber(perBar, perBarFlag, 1, 32),
  };
}

function regionFromFlags(values, role) {
  const region = {};
  if (values[`${role}-start`] !== undefined) region.start = readWindow(values[`${role}-start`], `--${role}-start`);
  if (values[`${role}-end`] !== undefined) region.end = readWindow(values[`${role}-end`], `--${role}-end`);
  return region;
}

/**
 * The mix's writer for runMix, writing `file` through its temporary; the
 * sink it opened is kept in `opened.sink` for the closing line.
 */
function audioSink(file, sampleFormat, outputs, opened = {}) {
  return async (channels, sampleRate) => {
    opened.sink = await AudioSink.open(file, outputs.temporaryPath(file), { channels, sampleRate, sampleFormat });
    return opened.sink;
  };
}

function describeAudio(mix, fileRate = mix.sampleRate) {
  const layout = mix.channels === 1 ? 'mono' : mix.channels === 2 ? 'stereo' : `${mix.channels} channels`;
  const rate = fileRate === mix.sampleRate ? `${mix.sampleRate} Hz` : `${fileRate} Hz (mixed at ${mix.sampleRate} Hz)`;
  return `${clockText(mix.duration)}, ${rate} ${layout}`;
}

/** Checks a command's tracks: first what needs no audio, then each file (decoded whole with `keep`). */
async function probeEntries(entries, keep) {
  for (const entry of entries) entry.check();
  for (const entry of entries) await entry.probe({ keep });
}

function printTransitions(mix, out, limits) {
  mix.transitions.forEach((transition, index) => {
    if (mix.transitions.length > 1) out.write(`\nTransition ${index + 1}: ${transition.outgoing} -> ${transition.incoming}\n`);
    const notes = [tempoNote(transition, limits), ...(transition.notes || [])].filter(Boolean);
    out.write(`${transition.result.summary.trimEnd()}\n${notes.map((note) => `${note}\n`).join('')}\n${planText(transition)}\n`);
  });
}

/**
 * The plans as data: every number of each result except the audio, in
 * full-track seconds, with the engine's summary as it wrote it and the
 * stretch of each track it was given (`slices`), which its times count from.
 */
function planJson(mix) {
  return {
    mix: { duration: mix.duration, frames: mix.frames, sampleRate: mix.sampleRate, channels: mix.channels },
    tracks: mix.tracks.map((track) => ({ name: track.name, duration: track.duration, mixStart: track.mixStart })),
    transitions: mix.transitions.map((transition) => {
      const { channels, ...result } = transition.result;
      return {
        outgoing: transition.outgoing,
        incoming: transition.incoming,
        ...result,
        slices: transition.slices,
        mixOverlapStart: transition.mixOverlapStart,
        mixOverlapEnd: transition.mixOverlapEnd,
      };
    }),
  };
}

function writePlan(outputs, file, mix) {
  outputs.write(file, `${JSON.stringify(planJson(mix), null, 2)}\n`);
}

async function writeReport(outputs, file, mix, title, limits) {
  // The players' audio is encoded through scratch files beside the report's
  // temporary one, which an interrupt removes with it.
  const scratchPath = (extension) => outputs.scratchPath(file, extension);
  outputs.write(file, await buildReport(mix, { title, limits, scratchPath }));
}

function writeOverlap(outputs, file, mix, sampleFormat) {
  const { channels, sampleRate } = mix.transitions[0].overlap;
  return writeAudioFile(file, outputs.temporaryPath(file), channels, sampleRate, sampleFormat);
}

const ANALYSIS_OPTIONS = {
  'cache-dir': { type: 'string' },
  'no-cue-windows': { type: 'boolean', default: false },
  verbose: { type: 'boolean', default: false },
};

/** How render and mix treat a track without beat information: analysed, saying so on stderr with --verbose. */
function analysisOptions(values, io) {
  const log = values.verbose ? (line) => io.stderr.write(`segue: ${line}\n`) : undefined;
  return {
    analyse: createAnalyser({ cacheDir: values['cache-dir'], log }),
    cueWindows: !values['no-cue-windows'],
  };
}

const RENDER_OPTIONS = {
  output: { type: 'string', short: 'o' },
  overlap: { type: 'string' },
  report: { type: 'string' },
  plan: { type: 'string' },
  format: { type: 'string', default: '16' },
  'outgoing-grid': { type: 'string' },
  'incoming-grid': { type: 'string' },
  ...Object.fromEntries(
    GRID_FLAGS.flatMap((flag) => [
      [flag, { type: 'string' }],
      [`outgoing-${flag}`, { type: 'string' }],
      [`incoming-${flag}`, { type: 'string' }],
    ]),
  ),
  'outgoing-start': { type: 'string' },
  'outgoing-end': { type: 'string' },
  'incoming-start': { type: 'string' },
  'incoming-end': { type: 'string' },
  'beat-lengths': { type: 'string' },
  'duck-curve': { type: 'string' },
  diagnostics: { type: 'boolean', default: false },
  ...ANALYSIS_OPTIONS,
};

async function renderCommand(args, io) {
  const { values, positionals } = parse('render', args, RENDER_OPTIONS);
  if (values.help) return io.stdout.write(`${HELP.render}\n`), 0;
  if (positionals.length !== 2) {
    throw new UsageError(`render needs two audio files, the outgoing and the incoming track (got ${positionals.length}); see segue render --help`);
  }
  const sampleFormat = checkSampleFormat(values.format, '--format');
  if (!values.output && !values.overlap && !values.report && !values.plan) {
    throw new UsageError('nothing to write: give -o mix.wav, --overlap overlap.wav, --report report.html or --plan plan.json');
  }
  const outputs = new Outputs(io.cleanup);
  for (const flag of ['output', 'overlap', 'report', 'plan']) outputs.add(`--${flag}`, values[flag]);
  const analysing = analysisOptions(values, io);
  const entries = [
    fileEntry(positionals[0], gridFromFlags(values, 'outgoing'), undefined, analysing),
    fileEntry(positionals[1], gridFromFlags(values, 'incoming'), undefined, analysing),
  ];
  outputs.checkApart([...entries.flatMap((entry) => entry.inputs), { file: values['duck-curve'], what: 'the duck curve' }]);
  for (const flag of ['output', 'overlap']) if (values[flag]) checkOutputFile(values[flag], sampleFormat, `--${flag}`);
  const transition = { outgoing: regionFromFlags(values, 'outgoing'), incoming: regionFromFlags(values, 'incoming') };
  if (values['beat-lengths'] !== undefined) transition.beatLengths = parseBeatLengths(values['beat-lengths'], '--beat-lengths');
  if (values['duck-curve'] !== undefined) transition.duckCurve = readDuckCurve(values['duck-curve']);
  // Both tracks are needed whole for the render: decoded once.
  await probeEntries(entries, true);

  const engine = loadEngine();
  const opened = {};
  const mix = await withOutputs(outputs, async () => {
    const done = await runMix({
      entries,
      transitions: [transition],
      diagnostics: values.diagnostics,
      engine,
      writer: values.output ? audioSink(values.output, sampleFormat, outputs, opened) : () => null,
      keepOverlaps: Boolean(values.overlap),
      excerptSeconds: values.report ? DEFAULT_EXCERPT_SECONDS : 0,
    });
    if (values.overlap) await writeOverlap(outputs, values.overlap, done, sampleFormat);
    if (values.report) await writeReport(outputs, values.report, done, `${entries[0].name} → ${entries[1].name}`, engine.limits);
    if (values.plan) writePlan(outputs, values.plan, done);
    return done;
  });
  printTransitions(mix, io.stdout, engine.limits);
  io.stdout.write('\n');
  if (values.output) io.stdout.write(`Wrote ${values.output} (${describeAudio(mix, opened.sink.fileRate)})\n`);
  if (values.overlap) {
    const { channels, sampleRate } = mix.transitions[0].overlap;
    io.stdout.write(`Wrote ${values.overlap} (the overlap, ${clockText(channels[0].length / sampleRate)})\n`);
  }
  if (values.report) io.stdout.write(`Wrote ${values.report}\n`);
  if (values.plan) io.stdout.write(`Wrote ${values.plan}\n`);
  return 0;
}

async function mixCommand(args, io) {
  const { values, positionals } = parse('mix', args, {
    output: { type: 'string', short: 'o' },
    report: { type: 'string' },
    plan: { type: 'string' },
    format: { type: 'string', default: '16' },
    diagnostics: { type: 'boolean', default: false },
    ...ANALYSIS_OPTIONS,
  });
  if (values.help) return io.stdout.write(`${HELP.mix}\n`), 0;
  if (positionals.length !== 1) throw new UsageError(`mix needs one playlist file (got ${positionals.length}); see segue mix --help`);
  if (!values.output) throw new UsageError('mix needs -o set.wav, the file to write the mix to');
  const sampleFormat = checkSampleFormat(values.format, '--format');
  const outputs = new Outputs(io.cleanup);
  for (const flag of ['output', 'report', 'plan']) outputs.add(`--${flag}`, values[flag]);
  const playlist = readPlaylist(positionals[0], analysisOptions(values, io));
  outputs.checkApart(playlist.inputs);
  checkOutputFile(values.output, sampleFormat, '--output');
  // Two tracks are decoded whole at once; a longer playlist is checked by
  // the tracks' headers, each decoded when its turn comes.
  await probeEntries(playlist.entries, playlist.entries.length <= 2);

  const engine = loadEngine();
  const opened = {};
  const mix = await withOutputs(outputs, async () => {
    const progress = createProgress(io.stderr);
    let done;
    try {
      done = await runMix({
        entries: playlist.entries,
        transitions: playlist.transitions,
        diagnostics: values.diagnostics || playlist.diagnostics,
        engine,
        writer: audioSink(values.output, sampleFormat, outputs, opened),
        excerptSeconds: values.report ? DEFAULT_EXCERPT_SECONDS : 0,
        onProgress: progress.update,
      });
    } finally {
      progress.stop();
    }
    if (values.report) await writeReport(outputs, values.report, done, `Mix of ${path.basename(positionals[0])}`, engine.limits);
    if (values.plan) writePlan(outputs, values.plan, done);
    return done;
  });
  printTransitions(mix, io.stdout, engine.limits);
  io.stdout.write(`\nWrote ${values.output} (${mix.tracks.length} tracks, ${mix.transitions.length} transitions, ${describeAudio(mix, opened.sink.fileRate)})\n`);
  if (values.report) io.stdout.write(`Wrote ${values.report}\n`);
  if (values.plan) io.stdout.write(`Wrote ${values.plan}\n`);
  return 0;
}

/** The two built-in example tracks, as the demo and the tests use them. */
function demoTracks() {
  return [
    { name: 'example 124 BPM, A minor', track: generateTrack({ bpm: 124, key: 'A minor', seconds: 90, seed: 1 }) },
    { name: 'example 128 BPM, C major', track: generateTrack({ bpm: 128, key: 'C major', seconds: 90, seed: 2 }) },
  ];
}

async function demoCommand(args, io) {
  // Relative to where the command is run, never inside the installed package.
  const { values, positionals } = parse('demo', args, { out: { type: 'string', default: 'out' } });
  if (values.help) return io.stdout.write(`${HELP.demo}\n`), 0;
  if (positionals.length > 0) throw new UsageError(`demo takes no file arguments (got ${positionals[0]}); see segue demo --help`);
  const folder = values.out;
  try {
    fs.mkdirSync(folder, { recursive: true });
  } catch (error) {
    throw new UsageError(`cannot create ${folder}: ${error.message}`);
  }
  const files = {
    overlap: path.join(folder, 'demo-overlap.wav'),
    mix: path.join(folder, 'demo-mix.wav'),
    report: path.join(folder, 'demo.html'),
  };
  const outputs = new Outputs(io.cleanup);
  for (const [flag, file] of Object.entries(files)) outputs.add(flag, file);
  const engine = loadEngine();
  const tracks = demoTracks();
  io.stdout.write(`Rendering a transition from "${tracks[0].name}" to "${tracks[1].name}"\n\n`);
  const mix = await withOutputs(outputs, async () => {
    const done = await runMix({
      entries: tracks.map(({ name, track }) => memoryEntry(track, name, { kind: 'generated' })),
      transitions: [{}],
      engine,
      writer: audioSink(files.mix, '16', outputs),
      keepOverlaps: true,
      excerptSeconds: DEFAULT_EXCERPT_SECONDS,
    });
    await writeOverlap(outputs, files.overlap, done, '16');
    await writeReport(outputs, files.report, done, 'Segue demo', engine.limits);
    return done;
  });
  printTransitions(mix, io.stdout, engine.limits);
  io.stdout.write(`\nWrote:\n  ${files.overlap}\n  ${files.mix}\n  ${files.report}\n`);
  return 0;
}

async function generateCommand(args, io) {
  const { values, positionals } = parse('generate', args, {
    output: { type: 'string', short: 'o' },
    bpm: { type: 'string', default: '124' },
    key: { type: 'string', default: 'A minor' },
    seconds: { type: 'string', default: '90' },
    seed: { type: 'string', default: '1' },
    rate: { type: 'string', default: '48000' },
    mono: { type: 'boolean', default: false },
    format: { type: 'string', default: '16' },
  });
  if (values.help) return io.stdout.write(`${HELP.generate}\n`), 0;
  if (positionals.length > 0) throw new UsageError(`generate takes no file arguments; give the output with -o`);
  if (!values.output) throw new UsageError('generate needs -o track.wav');
  const sampleFormat = checkSampleFormat(values.format, '--format');
  const sidecar = sidecarPathFor(values.output);
  const outputs = new Outputs(io.cleanup);
  outputs.add('--output', values.output);
  outputs.add('its beat file', sidecar);
  checkOutputFile(values.output, sampleFormat, '--output');
  const track = generateTrack({
    bpm: parseNumber(values.bpm, '--bpm'),
    key: values.key,
    seconds: parseNumber(values.seconds, '--seconds'),
    seed: parseWholeNumber(values.seed, '--seed', 0, 4294967295),
    sampleRate: parseWholeNumber(values.rate, '--rate', 8000, 384000),
    channels: values.mono ? 1 : 2,
  });
  await withOutputs(outputs, async () => {
    await writeAudioFile(values.output, outputs.temporaryPath(values.output), track.channels, track.sampleRate, sampleFormat);
    outputs.write(sidecar, formatSidecar(track));
  });
  const length = track.channels[0].length / track.sampleRate;
  io.stdout.write(`Wrote ${values.output} (${clockText(length)}, ${track.bars} bars at ${track.bpm} BPM in ${track.key}) and ${sidecar}\n`);
  return 0;
}

const COMMANDS = {
  render: renderCommand,
  mix: mixCommand,
  analyze: (args, io) => analyzeCommand(args, io, parse),
  demo: demoCommand,
  generate: generateCommand,
};

/** Runs the command line; resolves to the exit code. Never throws. */
async function main(argv, io = { stdout: process.stdout, stderr: process.stderr }) {
  const [command, ...args] = argv;
  try {
    if (command === undefined || command === '--help' || command === '-h' || command === 'help') {
      const topic = command === 'help' && args[0] in HELP ? args[0] : 'main';
      io.stdout.write(`${HELP[topic]}\n`);
      return command === undefined ? 2 : 0;
    }
    if (command === '--version' || command === '-V' || command === 'version') {
      io.stdout.write(`segue ${require('../package.json').version}\n`);
      return 0;
    }
    const run = COMMANDS[command];
    if (!run) throw new UsageError(`unknown command "${command}"; the commands are render, mix, analyze, demo and generate (see segue --help)`);
    return await run(args, io);
  } catch (error) {
    if (error instanceof UsageError || error instanceof RejectionError) {
      io.stderr.write(`segue: ${error.message}\n`);
      return error.exitCode;
    }
    // Not the user's fault: say so in one line, with the stack for a bug report.
    io.stderr.write(`segue: unexpected failure: ${error && error.message}\n`);
    if (process.env.SEGUE_TRACE) io.stderr.write(`${error && error.stack}\n`);
    return 70;
  }
}

module.exports = { main, demoTracks, HELP };
