'use strict';

// The audio helpers at the seams of a mix: pieces resampled through the
// addon join into the whole track converted at once, channels map as the
// engine maps them, and the file sink keeps what no file should hold out.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { resampleAudio } = require('../..');
const { mapChannels, resampleRange } = require('../../lib/audio');
const { AudioSink } = require('../../lib/audio-output');
const { tempDir, readAudio } = require('./tools-helpers');

function noise(frames, seed) {
  let state = seed;
  return Float32Array.from({ length: frames }, (_, i) => {
    state = (state * 16807) % 2147483647;
    return 0.3 * Math.sin(i / 5) + 0.3 * (state / 2147483647 - 0.5);
  });
}

// The resampler's block convolution rounds differently with its alignment:
// a piece may differ from the whole conversion by float rounding (3e-8 was
// the most measured), where a piece one frame off would differ by 0.1.
const ROUNDING = 1e-6;

function assertClose(actual, expected, what) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let i = 0; i < actual.length; i += 1) {
    if (!(Math.abs(actual[i] - expected[i]) <= ROUNDING)) assert.fail(`${what}: frame ${i} is ${actual[i]}, expected ${expected[i]}`);
  }
}

test('resampled pieces of a track are the frames of the whole track resampled at once', async () => {
  // Up and down, a ratio of small and one of large periods, and a steep
  // decimation whose filter reaches far.
  for (const [from, to] of [[44100, 48000], [48000, 44100], [8000, 22050], [22050, 8000], [96000, 8000]]) {
    const frames = 3 * from + 17;
    const channels = [noise(frames, 1), noise(frames, 2)];
    const whole = await resampleAudio(channels, from, to);
    const cuts = [0, 1, 999, Math.floor(frames / 3), Math.floor(frames / 2) + 7, frames - 5, frames];
    let at = 0;
    for (let k = 0; k + 1 < cuts.length; k += 1) {
      const piece = await resampleRange(channels, from, to, cuts[k], cuts[k + 1]);
      const expected = Math.round((cuts[k + 1] * to) / from) - Math.round((cuts[k] * to) / from);
      for (let c = 0; c < 2; c += 1) {
        assert.equal(piece[c].length, expected, `${from} -> ${to}, piece ${k}`);
        assertClose(piece[c], whole[c].subarray(at, at + expected), `${from} -> ${to}, piece ${k}, channel ${c}`);
      }
      at += expected;
    }
    assert.equal(at, Math.round((frames * to) / from));
  }
  const same = noise(100, 3);
  assert.equal((await resampleRange([same], 8000, 8000, 10, 20))[0].length, 10);
});

test('channels map onto the mix the way the engine maps them', () => {
  const mono = Float32Array.of(1, 2);
  assert.deepEqual(mapChannels([mono], 2), [mono, mono]);
  assert.deepEqual(Array.from(mapChannels([Float32Array.of(1, 3), Float32Array.of(3, 5)], 1)[0]), [2, 4]);
  assert.throws(() => mapChannels([mono, mono], 6), /cannot map 2 channels onto 6/);
});

test('the file sink writes NaN as silence and infinities at full scale, in every format, without harm to the process', async (t) => {
  const dir = tempDir(t);
  const values = Float32Array.of(0.25, NaN, Infinity, -Infinity, -0.5);
  // The lossy encoders need some signal around the odd values to code.
  const signal = noise(8000, 4);
  signal.set(values, 4000);
  for (const extension of ['.wav', '.flac', '.mp3', '.ogg', '.opus']) {
    const file = path.join(dir, `odd${extension}`);
    const sink = await AudioSink.open(`out${extension}`, file, { channels: 1, sampleRate: 8000, sampleFormat: extension === '.wav' ? '32f' : '16' });
    await sink.write([signal]);
    await sink.close();
    const decoded = await readAudio(file);
    assert.ok(decoded.channels[0].every(Number.isFinite), extension);
    if (extension === '.wav') assert.deepEqual(Array.from(decoded.channels[0].subarray(4000, 4005)), [0.25, 0, 1, -1, -0.5]);
  }
  assert.ok(Number.isNaN(signal[4001]), 'the caller\'s samples are left as they were');
});

test('integer WAV files hold each sample rounded to the nearest step, clipped at full scale, however the pieces fall', async (t) => {
  const dir = tempDir(t);
  // Off the grid, past full scale both ways, and longer than one block.
  const signal = Float32Array.from(noise(70001, 5), (x) => x * 4);
  for (const [format, scale] of [['16', 32768], ['24', 8388608]]) {
    const file = path.join(dir, `steps-${format}.wav`);
    const sink = await AudioSink.open('steps.wav', file, { channels: 1, sampleRate: 8000, sampleFormat: format });
    for (const [from, to] of [[0, 3], [3, 65539], [65539, 70001]]) await sink.write([signal.subarray(from, to)]);
    await sink.close();
    const decoded = (await readAudio(file)).channels[0];
    assert.equal(decoded.length, signal.length);
    for (let i = 0; i < signal.length; i += 1) {
      // Nearest step, halves away from zero.
      const want = Math.min(scale - 1, Math.max(-scale, Math.sign(signal[i]) * Math.round(Math.abs(signal[i] * scale)))) + 0;
      if (decoded[i] * scale !== want) assert.fail(`${format}-bit frame ${i}: ${decoded[i] * scale} steps, expected ${want} (from ${signal[i] * scale})`);
    }
  }
});

test('a sink names the output, not its temporary file, when the codec refuses', async (t) => {
  const dir = tempDir(t);
  const temporary = path.join(dir, 'missing', '.mix.wav.partial-1.wav');
  await assert.rejects(AudioSink.open('mix.wav', temporary, { channels: 2, sampleRate: 8000 }), (error) => {
    assert.equal(error.name, 'UsageError');
    assert.match(error.message, /^cannot write mix\.wav: /);
    assert.doesNotMatch(error.message, /partial/);
    return true;
  });
  assert.deepEqual(fs.readdirSync(dir), []);
});
