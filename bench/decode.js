#!/usr/bin/env node
'use strict';

// Decoding speed per format: decodeAudio beside ffmpeg's command line
// (`ffmpeg -i FILE -f f32le`) on the same files, in seconds of audio per
// second. `npm run bench:decode` runs it and writes bench/DECODE.md
// (`--quick`: fewer rounds, the page in build-bench/ instead).
//
// The workload is one generated stereo track (lib/generator.js, 60 s at
// 44.1 kHz) encoded once per format by Debian's encoders outside the timed
// region. Each round decodes every file once with each decoder, one after
// the other, so the two are compared side by side; the figures are medians
// over the rounds. ffmpeg is timed twice: the whole process as a caller
// would run it (start-up included), and the decoding alone as its own
// `-benchmark` reports it (rtime).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync, spawnSync } = require('node:child_process');

const ROOT = path.join(__dirname, '..');
const { decodeAudio, createAudioWriter } = require(ROOT);
const { generateTrack } = require(path.join(ROOT, 'lib', 'generator.js'));

const SECONDS = 60;
const RATE = 44100;

function parseArguments(argv) {
  const quick = argv.includes('--quick');
  const out = argv.includes('--out') ? argv[argv.indexOf('--out') + 1] : null;
  return { quick, rounds: quick ? 3 : 9, out: out ?? path.join(ROOT, quick ? 'build-bench/DECODE-quick.md' : 'bench/DECODE.md') };
}

function run(command, args) {
  execFileSync(command, args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function version(command, args, pattern) {
  try {
    const text = execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    return (pattern.exec(text) ?? [null, 'unknown'])[1];
  } catch {
    return 'unknown';
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// One file per format, all from the same 16-bit source.
async function prepareFiles(dir) {
  const track = generateTrack({ bpm: 124, seconds: SECONDS, sampleRate: RATE, seed: 1 });
  const source = path.join(dir, 'pcm16.wav');
  const writer = await createAudioWriter(source, { sampleRate: RATE, channels: 2, sampleFormat: '16' });
  await writer.write(track.channels);
  await writer.close();
  const file = (name) => path.join(dir, name);
  run('ffmpeg', ['-v', 'error', '-y', '-i', source, '-c:a', 'pcm_f32le', file('float-extensible.wav')]);
  run('flac', ['-s', '-f', source, '-o', file('flac.flac')]);
  run('lame', ['--quiet', '-V2', source, file('mp3-v2.mp3')]);
  run('oggenc', ['-Q', '-q', '5', source, '-o', file('vorbis-q5.ogg')]);
  run('opusenc', ['--quiet', '--bitrate', '128', source, file('opus-128k.opus')]);
  // The codec library's own decoding tool where Debian ships one: it shows
  // what the library itself costs, apart from libsndfile and this addon.
  const flacTool = (f) => ['flac', ['-d', '-s', '-f', f, '-o', '/dev/null']];
  const vorbisTool = (f) => ['oggdec', ['-Q', '-o', '/dev/null', f]];
  const opusTool = (f) => ['opusdec', ['--quiet', '--float', f, '/dev/null']];
  return [
    ['WAV, 16-bit PCM', source, null],
    ['WAV, 32-bit float (extensible)', file('float-extensible.wav'), null],
    ['FLAC, 16-bit', file('flac.flac'), flacTool],
    ['MP3, LAME -V2', file('mp3-v2.mp3'), null],
    ['Ogg Vorbis, q5', file('vorbis-q5.ogg'), vorbisTool],
    ['Ogg Opus, 128 kb/s', file('opus-128k.opus'), opusTool],
  ];
}

async function timeSegue(file) {
  const start = process.hrtime.bigint();
  const decoded = await decodeAudio(file);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { seconds, audioSeconds: decoded.frames / decoded.sampleRate };
}

function timeFfmpeg(file) {
  const start = process.hrtime.bigint();
  const result = spawnSync('ffmpeg', ['-hide_banner', '-nostats', '-benchmark', '-i', file, '-f', 'f32le', '-y', '/dev/null'],
    { encoding: 'utf8' });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  if (result.status !== 0) throw new Error(`ffmpeg failed on ${file}: ${result.stderr}`);
  const rtime = /bench: utime=\S+ stime=\S+ rtime=([\d.]+)s/.exec(result.stderr);
  return { seconds, decodeSeconds: rtime ? Number(rtime[1]) : NaN };
}

function timeTool(tool, file) {
  const [command, args] = tool(file);
  const start = process.hrtime.bigint();
  const result = spawnSync(command, args, { stdio: 'ignore' });
  if (result.status !== 0) throw new Error(`${command} failed on ${file}`);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

function page({ rows, rounds, machine, started, elapsed, load }) {
  const speed = (audio, seconds) => `${Math.round(audio / seconds)}×`;
  const lines = [
    '# Decoding speed per format',
    '',
    `Written by \`npm run bench:decode\` (bench/decode.js) on ${started}; the run took ${elapsed.toFixed(0)} s. ` +
      `Commit ${machine.commit}. Medians of ${rounds} rounds after one warm-up; each round decodes every file once with ` +
      'each decoder, side by side.',
    '',
    `Load average ${load.start.toFixed(2)} at the start and ${load.end.toFixed(2)} at the end on ${machine.cores} cores` +
      (Math.max(load.start, load.end) > machine.cores ? ': the machine was busy with other work, so read the ratios ' +
        '(measured side by side) rather than the absolute times.' : ': the machine was quiet.'),
    '',
    `Workload: one generated stereo track (lib/generator.js, 124 BPM), ${SECONDS} s at ${RATE} Hz, encoded once per ` +
      'format by Debian\'s encoders (flac, lame, oggenc, opusenc, ffmpeg for the float WAV). Speeds are seconds of audio ' +
      'decoded per second of wall time (higher is faster).',
    '',
    '| format | file | decodeAudio | ffmpeg process | ffmpeg decoding alone | decodeAudio ÷ ffmpeg process | decodeAudio ÷ ffmpeg alone | the codec\'s own tool |',
    '| --- | --- | --- | --- | --- | --- | --- | --- |',
  ];
  for (const row of rows) {
    lines.push(`| ${row.format} | ${(row.bytes / 2 ** 20).toFixed(1)} MiB | ${speed(row.audio, row.segue)} (${(row.segue * 1000).toFixed(1)} ms) | ` +
      `${speed(row.audio, row.ffmpeg)} (${(row.ffmpeg * 1000).toFixed(1)} ms) | ${speed(row.audio, row.ffmpegAlone)} ` +
      `(${(row.ffmpegAlone * 1000).toFixed(1)} ms) | ${(row.ffmpeg / row.segue).toFixed(2)} | ${(row.ffmpegAlone / row.segue).toFixed(2)} | ` +
      `${row.tool === null ? '–' : `${speed(row.audio, row.tool)} (${(row.tool * 1000).toFixed(1)} ms, ${row.toolName})`} |`);
  }
  lines.push(
    '',
    'decodeAudio is timed from the call to the resolved promise in a running Node.js process: it includes handing the ' +
      'channels to JavaScript. "ffmpeg process" is `ffmpeg -i FILE -f f32le -y /dev/null` as a tool would spawn it, ' +
      'start-up included; "ffmpeg decoding alone" is the rtime its own `-benchmark` reports, which leaves the start-up ' +
      'out. The decoders differ: libsndfile uses libFLAC, libvorbis, libopus and libmpg123, ffmpeg mostly its own. ' +
      'The last column is the codec library\'s own command-line decoder (flac -d, oggdec, opusdec; process time, ' +
      'writing to /dev/null): what the library itself costs, whoever calls it.',
    '',
    '## Machine',
    '',
    '|  |  |',
    '| --- | --- |',
    `| CPU | ${machine.cpu}, ${machine.cores} cores |`,
    `| system | ${machine.distribution}, ${machine.kernel} |`,
    `| Node.js | ${machine.node} |`,
    `| libsndfile | ${machine.sndfile} |`,
    `| ffmpeg | ${machine.ffmpeg} |`,
    '',
  );
  return lines.join('\n');
}

async function main() {
  const options = parseArguments(process.argv.slice(2));
  const started = new Date().toISOString();
  const clock = process.hrtime.bigint();
  const loadStart = os.loadavg()[0];
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-decode-bench-'));
  try {
    const files = await prepareFiles(dir);
    const samples = files.map(() => ({ segue: [], ffmpeg: [], ffmpegAlone: [], tool: [], audio: 0 }));
    for (let round = -1; round < options.rounds; round++) {
      for (const [index, [, file, tool]] of files.entries()) {
        const segue = await timeSegue(file);
        const ffmpeg = timeFfmpeg(file);
        const toolSeconds = tool === null ? null : timeTool(tool, file);
        if (round < 0) continue;  // the warm-up fills the page cache and the JIT
        samples[index].segue.push(segue.seconds);
        samples[index].ffmpeg.push(ffmpeg.seconds);
        samples[index].ffmpegAlone.push(ffmpeg.decodeSeconds);
        if (toolSeconds !== null) samples[index].tool.push(toolSeconds);
        samples[index].audio = segue.audioSeconds;
      }
    }
    const rows = files.map(([format, file, tool], index) => ({
      format,
      bytes: fs.statSync(file).size,
      audio: samples[index].audio,
      segue: median(samples[index].segue),
      ffmpeg: median(samples[index].ffmpeg),
      ffmpegAlone: median(samples[index].ffmpegAlone),
      tool: tool === null ? null : median(samples[index].tool),
      toolName: tool === null ? null : tool(file)[0],
    }));
    const cpus = os.cpus();
    const machine = {
      cpu: cpus.length ? cpus[0].model.trim() : 'unknown',
      cores: cpus.length,
      kernel: `${os.type()} ${os.release()}`,
      distribution: fs.existsSync('/etc/debian_version') ? `Debian ${fs.readFileSync('/etc/debian_version', 'utf8').trim()}` : os.version(),
      node: process.version,
      sndfile: version('pkg-config', ['--modversion', 'sndfile'], /(\S+)/),
      ffmpeg: version('ffmpeg', ['-version'], /ffmpeg version (\S+)/),
      commit: version('git', ['-C', ROOT, 'rev-parse', '--short', 'HEAD'], /(\S+)/),
    };
    const text = page({
      rows, rounds: options.rounds, machine, started, elapsed: Number(process.hrtime.bigint() - clock) / 1e9,
      load: { start: loadStart, end: os.loadavg()[0] },
    });
    fs.mkdirSync(path.dirname(options.out), { recursive: true });
    fs.writeFileSync(options.out, text);
    process.stdout.write(text);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
