'use strict';

// Encoded fixtures for the codec tests, made at test time by Debian's own
// encoders from one short stereo source, and the reference decoders
// (ffmpeg, sox) the results are compared with.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

const RATE = 22050;
const FRAMES = 2 * RATE;

// The encoders and reference decoders are not ours: under the sanitized
// run (scripts/sanitized-js.sh preloads the sanitizer runtimes into node)
// they start without that preload.
const toolEnv = { ...process.env, LD_PRELOAD: '' };

function run(command, args) {
  return execFileSync(command, args, { maxBuffer: 1 << 30, stdio: ['ignore', 'pipe', 'pipe'], env: toolEnv });
}

function asFloats(bytes) {
  const copy = new Uint8Array(bytes);  // aligned
  return new Float32Array(copy.buffer, 0, copy.length / 4);
}

/** Interleaved 32-bit float samples of `file` as ffmpeg decodes it. */
function ffmpegDecode(file) {
  return asFloats(run('ffmpeg', ['-v', 'error', '-i', file, '-f', 'f32le', '-']));
}

/** Interleaved 32-bit float samples of `file` as sox decodes it. */
function soxDecode(file) {
  return asFloats(run('sox', [file, '-e', 'floating-point', '-b', '32', '-t', 'raw', '-']));
}

/** Interleaved 32-bit float samples of an Opus `file` as libopus's own tool decodes it at `rate`. */
function opusdecDecode(file, rate) {
  const wav = `${file}.opusdec.wav`;
  run('opusdec', ['--quiet', '--rate', String(rate), '--float', file, wav]);
  return soxDecode(wav);
}

/** The largest difference between planar `channels` and `interleaved`. */
function maxDifference(channels, interleaved) {
  let worst = 0;
  const count = channels.length;
  for (let c = 0; c < count; c++) {
    const channel = channels[c];
    for (let f = 0; f < channel.length; f++) worst = Math.max(worst, Math.abs(channel[f] - interleaved[f * count + c]));
  }
  return worst;
}

/**
 * Makes a folder of fixtures: `source.wav` (2 s of two tones, 16-bit,
 * 22050 Hz) and one encoding of it per entry below. Returns { dir, file(name) }.
 */
function makeFixtures() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-decode-'));
  const file = (name) => path.join(dir, name);
  const source = file('source.wav');
  run('sox', ['-n', '-r', String(RATE), '-c', '2', '-b', '16', source, 'synth', '2', 'sine', '440', 'sine', '660', 'gain', '-6']);
  run('flac', ['-s', '-f', source, '-o', file('flac.flac')]);
  run('lame', ['--quiet', source, file('tagged.mp3')]);
  run('lame', ['--quiet', '-t', source, file('untagged.mp3')]);
  run('oggenc', ['-Q', source, '-o', file('vorbis.ogg')]);
  run('opusenc', ['--quiet', source, file('opus.opus')]);
  run('ffmpeg', ['-v', 'error', '-y', '-i', source, '-c:a', 'pcm_f32le', file('float-extensible.wav')]);
  run('ffmpeg', ['-v', 'error', '-y', '-i', source, '-c:a', 'pcm_s24le', file('pcm24.wav')]);
  run('sox', [source, '-e', 'ima-adpcm', file('ima-adpcm.wav')]);
  run('sox', [source, '-e', 'ms-adpcm', file('ms-adpcm.wav')]);
  run('ffmpeg', ['-v', 'error', '-y', '-i', source, '-c:a', 'aac', file('aac.m4a')]);
  return { dir, file, remove: () => fs.rmSync(dir, { recursive: true, force: true }) };
}

module.exports = { RATE, FRAMES, makeFixtures, ffmpegDecode, soxDecode, opusdecDecode, maxDifference, run };
