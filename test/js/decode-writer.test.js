'use strict';

// createAudioWriter through the real addon: every output format written in
// pieces, read back by ffmpeg (an independent decoder) and by decodeAudio.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const { root } = require('./fixtures');
const { ffmpegDecode, maxDifference } = require('./decode-fixtures');

const { createAudioWriter, decodeAudio } = require(root);

const RATE = 22050;
const FRAMES = RATE * 2;

let dir;
test.before(() => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'segue-writer-'));
});
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

// Two tones, quantised to `bits` (0: left as float) so an integer format
// can store them exactly.
function tones(frames, rate, bits = 0) {
  const scale = bits ? 2 ** (bits - 1) : 0;
  const q = (x) => (bits ? Math.round(x * scale) / scale : x);
  const left = new Float32Array(frames).map((_, f) => q(0.5 * Math.sin((2 * Math.PI * 440 * f) / rate)));
  const right = new Float32Array(frames).map((_, f) => q(0.3 * Math.sin((2 * Math.PI * 660 * f) / rate + 0.5)));
  return [left, right];
}

function interleave(channels) {
  const out = new Float32Array(channels[0].length * channels.length);
  channels.forEach((channel, c) => channel.forEach((s, f) => { out[f * channels.length + c] = s; }));
  return out;
}

// Writes `channels` in pieces of `piece` frames without awaiting each write.
async function writeInPieces(file, channels, rate, options = {}, piece = 3001) {
  const writer = await createAudioWriter(file, { sampleRate: rate, channels: channels.length, ...options });
  const writes = [];
  for (let at = 0; at < channels[0].length; at += piece) {
    writes.push(writer.write(channels.map((channel) => channel.subarray(at, at + piece))));
  }
  await Promise.all(writes);
  return { writer, frames: await writer.close() };
}

// file, options, container, codec, bits of the input, largest difference
// against the input as ffmpeg decodes the file.
const outputs = [
  ['a.wav', { sampleFormat: '16' }, 'WAV (Microsoft)', 'Signed 16 bit PCM', 16, 0],
  ['b.wav', { sampleFormat: 24 }, 'WAV (Microsoft)', 'Signed 24 bit PCM', 24, 0],
  ['c.wav', { sampleFormat: '32f' }, 'WAV (Microsoft)', '32 bit float', 0, 0],
  ['d.flac', { sampleFormat: '24' }, 'FLAC (Free Lossless Audio Codec)', 'Signed 24 bit PCM', 24, 0],
  ['e.ogg', {}, 'OGG (OGG Container format)', 'Vorbis', 0, 0.05],
  ['f.mp3', {}, 'MPEG-1/2 Audio', 'MPEG Layer III', 0, 0.05],
];

test('every output format round-trips through an independent decoder', async () => {
  for (const [name, options, container, codec, bits, tolerance] of outputs) {
    const file = path.join(dir, name);
    const input = tones(FRAMES, RATE, bits);
    const { writer, frames } = await writeInPieces(file, input, RATE, options);
    assert.deepEqual(writer.format, { container, codec }, name);
    assert.equal(writer.sampleRate, RATE, name);
    assert.equal(frames, FRAMES, name);
    const reference = ffmpegDecode(file);
    assert.equal(reference.length, 2 * FRAMES, `${name}: ffmpeg's frame count`);
    // The codec's delay is removed by both decoders: aligned to the sample.
    assert.ok(maxDifference(input, reference) <= tolerance, `${name}: ${maxDifference(input, reference)}`);
    const decoded = await decodeAudio(file);
    assert.equal(decoded.frames, FRAMES, name);
    assert.ok(maxDifference(decoded.channels, reference) <= 1e-5, name);
  }
});

// Opus holds 8/12/16/24/48 kHz only: other rates are converted to 48 kHz
// as they are written, the filter carried across pieces.
test('an Opus file at a rate Opus cannot hold is written at 48 kHz', async () => {
  const file = path.join(dir, 'mix.opus');
  const { writer, frames } = await writeInPieces(file, tones(FRAMES, RATE), RATE);
  assert.equal(writer.sampleRate, 48000);
  assert.deepEqual(writer.format, { container: 'OGG (OGG Container format)', codec: 'Opus' });
  assert.equal(frames, (FRAMES * 48000) / RATE);
  const reference = ffmpegDecode(file);
  assert.equal(reference.length / 2, frames);
  assert.ok(maxDifference(tones(frames, 48000).map((c) => c.subarray(2000, frames - 2000)),
    reference.subarray(4000, 2 * (frames - 2000))) < 0.05);
});

test('writing in pieces stores exactly what one write stores', async () => {
  const input = tones(FRAMES, RATE);
  await writeInPieces(path.join(dir, 'whole.wav'), input, RATE, { sampleFormat: '32f' }, FRAMES);
  await writeInPieces(path.join(dir, 'pieces.wav'), input, RATE, { sampleFormat: '32f' }, 777);
  assert.deepEqual(fs.readFileSync(path.join(dir, 'pieces.wav')), fs.readFileSync(path.join(dir, 'whole.wav')));
  const raw = fs.readFileSync(path.join(dir, 'whole.wav'));
  // No PEAK chunk: it holds the time of writing, so equal samples written a
  // second apart would differ.
  assert.equal(raw.includes('PEAK'), false);
  assert.deepEqual(new Float32Array(new Uint8Array(raw.subarray(raw.length - 8 * FRAMES)).buffer), interleave(input));
});

// One write of minutes of audio: the encoder must not take stack space in
// proportion to it (the Vorbis encoder did, on a worker thread's stack).
test('one write of a long piece encodes like many short ones', async () => {
  const frames = 3_000_000;  // 6 minutes 15 seconds at 8 kHz
  const long = new Float32Array(frames).map((_, f) => 0.25 * Math.sin(f / 5));
  for (const name of ['long.ogg', 'long.opus', 'long.mp3', 'long.flac']) {
    const file = path.join(dir, name);
    const writer = await createAudioWriter(file, { sampleRate: 8000, channels: 1 });
    await writer.write([long]);
    assert.equal(await writer.close(), frames, name);
    assert.equal((await decodeAudio(file)).frames, frames, name);
  }
});

test('abort removes the file; abort after a completed close keeps it', async () => {
  const aborted = path.join(dir, 'aborted.flac');
  const writer = await createAudioWriter(aborted, { sampleRate: RATE, channels: 1 });
  await writer.write([new Float32Array(1000)]);
  assert.ok(fs.existsSync(aborted));
  await writer.abort();
  assert.equal(fs.existsSync(aborted), false);
  await assert.rejects(writer.write([new Float32Array(10)]), { code: 'InvalidArgument', message: `${aborted}: the writer is closed` });

  const kept = path.join(dir, 'kept.wav');
  const done = await createAudioWriter(kept, { sampleRate: RATE, channels: 1 });
  await done.write([new Float32Array(10)]);
  assert.equal(await done.close(), 10);
  await done.abort();
  assert.ok(fs.existsSync(kept));
  await assert.rejects(done.close(), { code: 'InvalidArgument', message: `${kept}: the writer is closed` });
});

test('bad outputs are refused with the file named', async () => {
  const file = (name) => path.join(dir, name);
  const cases = [
    [file('x.xyz'), {}, 'InvalidArgument', `${file('x.xyz')}: unknown output format ".xyz": use .wav, .flac, .ogg, .opus or .mp3`],
    [file('x.m4a'), {}, 'UnsupportedFormat',
      `${file('x.m4a')}: writing AAC/M4A is not supported; write .flac or .wav and convert it, e.g. \`ffmpeg -i out.flac out.m4a\``],
    [file('x.flac'), { sampleFormat: '32f' }, 'InvalidArgument', `${file('x.flac')}: FLAC stores integers: use sample format 16 or 24, not 32f`],
    [file('no/such/dir/x.wav'), {}, 'WriteFailed', `${file('no/such/dir/x.wav')}: cannot create: System error : No such file or directory.`],
  ];
  for (const [target, options, code, message] of cases) {
    await assert.rejects(createAudioWriter(target, { sampleRate: RATE, channels: 2, ...options }), { code, message });
  }
});

test('malformed arguments throw at once', async () => {
  const target = path.join(dir, 'args.wav');
  const cases = [
    [[42, { sampleRate: RATE, channels: 2 }], 'createAudioWriter: path must be a non-empty string'],
    [[target], 'createAudioWriter: options must be an object with sampleRate and channels'],
    [[target, { channels: 2 }], 'createAudioWriter: options.sampleRate must be a whole number of Hz from 1 to 2147483647'],
    [[target, { sampleRate: 44100.5, channels: 2 }], 'createAudioWriter: options.sampleRate must be a whole number of Hz from 1 to 2147483647'],
    [[target, { sampleRate: RATE, channels: 0 }], 'createAudioWriter: options.channels must be a whole number from 1 to 255'],
    [[target, { sampleRate: RATE, channels: 2, sampleFormat: '8' }], 'createAudioWriter: options.sampleFormat must be 16, 24 or 32f'],
  ];
  for (const [args, message] of cases) assert.throws(() => createAudioWriter(...args), { code: 'InvalidArg', message });

  const writer = await createAudioWriter(target, { sampleRate: RATE, channels: 2 });
  assert.throws(() => writer.write([new Float32Array(4)]), { code: 'InvalidArg', message: 'AudioWriter.write: expected 2 channels, got 1' });
  assert.throws(() => writer.write([new Float32Array(4), new Float32Array(3)]), {
    code: 'InvalidArg', message: 'AudioWriter.write: channels differ in length (4 and 3 samples)' });
  assert.throws(() => writer.write([new Float32Array(4), [0, 0, 0, 0]]), {
    code: 'InvalidArg', message: 'AudioWriter.write: channels[1] is not a Float32Array' });
  const { write } = writer;
  assert.throws(() => write([new Float32Array(1), new Float32Array(1)]), {
    code: 'InvalidArg', message: 'AudioWriter.write must be called on a writer from createAudioWriter' });
  await writer.abort();
});

// A non-finite sample aborted the whole process in the MP3 encoder; the
// writer reads NaN as silence and an infinity as full scale of its sign, in
// every format, before any rate conversion (a NaN would smear over the
// converter's filter).
test('NaN and infinite samples are written as silence and full scale, in every format', async () => {
  const frames = 4000;
  const poisoned = (rate) => {
    const channel = new Float32Array(frames).map((_, f) => 0.25 * Math.sin((2 * Math.PI * 330 * f) / rate));
    for (let f = 100; f < frames; f += 397) channel[f] = [NaN, Infinity, -Infinity][f % 3];
    return [channel, channel.slice().reverse()];
  };
  const cases = [
    ['nan.wav', '16', 8000], ['nan24.wav', '24', 8000], ['nanf.wav', '32f', 8000], ['nan.flac', '16', 8000],
    ['nan24.flac', '24', 8000], ['nan.ogg', '16', 8000], ['nan.opus', '16', 8000], ['nan44.opus', '16', 44100],
    ['nan.mp3', '16', 8000], ['nan22.mp3', '16', 22050],
  ];
  for (const [name, sampleFormat, rate] of cases) {
    const file = path.join(dir, name);
    const input = poisoned(rate);
    const writer = await createAudioWriter(file, { channels: 2, sampleRate: rate, sampleFormat });
    await writer.write(input);
    await writer.close();
    const back = await decodeAudio(file);
    for (const channel of back.channels) {
      assert.ok(channel.every((x) => Number.isFinite(x) && Math.abs(x) <= 1.5), `${name}: a decoded sample is not finite or way past full scale`);
    }
    if (name.endsWith('.wav') || name.endsWith('.flac')) {
      // Lossless: every sample where it was put, the non-finite ones replaced.
      const full = sampleFormat === '32f' ? 1 : 1 - 2 ** -(Number(sampleFormat) - 1);
      const expected = (x) => (Number.isNaN(x) ? 0 : x === Infinity ? full : x === -Infinity ? -1 : x);
      for (const f of [100, 497, 894, 1291]) {
        assert.equal(back.channels[0][f], expected(input[0][f]), `${name}: frame ${f} (${input[0][f]})`);
      }
    }
  }
});

// The library floors 16- and 24-bit WAV samples onto the integer grid; the
// writer rounds to the nearest step, halves away from zero, in WAV and FLAC.
test('16- and 24-bit samples are stored as the nearest integer step', async () => {
  for (const bits of [16, 24]) {
    const scale = 2 ** (bits - 1);
    // Steps and fractions of a step, both signs, exact halves included.
    const steps = [0.3, 0.5, 0.7, 1.49, 2.5, 100.5, -0.3, -0.5, -0.7, -2.5, -100.51, 1000.9999];
    const samples = Float32Array.from(steps, (s) => s / scale);
    const nearest = steps.map((s) => (Math.sign(s) * Math.round(Math.abs(s))) / scale + 0);
    for (const extension of ['wav', 'flac']) {
      const file = path.join(dir, `grid${bits}.${extension}`);
      const writer = await createAudioWriter(file, { channels: 1, sampleRate: 8000, sampleFormat: String(bits) });
      await writer.write([samples]);
      await writer.close();
      const back = await decodeAudio(file);
      assert.deepEqual(Array.from(back.channels[0]), nearest, `${bits}-bit ${extension}`);
    }
  }
});
