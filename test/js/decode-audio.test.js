'use strict';

// decodeAudio through the real addon on files made by Debian's encoders,
// checked against ffmpeg's and sox's decodes of the same files.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { Worker } = require('node:worker_threads');

const { root } = require('./fixtures');
const { RATE, FRAMES, makeFixtures, ffmpegDecode, soxDecode, opusdecDecode, maxDifference } = require('./decode-fixtures');

const { decodeAudio, probeAudio } = require(root);

let fixtures;
test.before(() => {
  fixtures = makeFixtures();
});
test.after(() => fixtures.remove());

// name, container, codec, frames, reference decoder, largest difference
// allowed against it. Lossless formats match exactly; the lossy ones go
// through another implementation of the same codec in ffmpeg (float
// rounding only). IMA ADPCM has two decoding conventions; sox's is the one
// the library follows, bit for bit.
const formats = [
  ['source.wav', 'WAV (Microsoft)', 'Signed 16 bit PCM', FRAMES, ffmpegDecode, 0],
  ['pcm24.wav', 'WAVEX (Microsoft)', 'Signed 24 bit PCM', FRAMES, ffmpegDecode, 0],
  ['float-extensible.wav', 'WAVEX (Microsoft)', '32 bit float', FRAMES, ffmpegDecode, 0],
  ['flac.flac', 'FLAC (Free Lossless Audio Codec)', 'Signed 16 bit PCM', FRAMES, ffmpegDecode, 0],
  ['ima-adpcm.wav', 'WAV (Microsoft)', 'IMA ADPCM', null, soxDecode, 0],
  ['ms-adpcm.wav', 'WAV (Microsoft)', 'Microsoft ADPCM', null, soxDecode, 0],
  // The LAME tag records the encoder's delay and padding: removed, so the
  // decode is exactly as long as the source.
  ['tagged.mp3', 'MPEG-1/2 Audio', 'MPEG Layer III', FRAMES, ffmpegDecode, 1e-5],
  ['vorbis.ogg', 'OGG (OGG Container format)', 'Vorbis', FRAMES, ffmpegDecode, 1e-5],
  // Opus decodes at the lowest Opus rate at or above the source's (24 kHz
  // for 22.05 kHz), the header's pre-skip removed; opusdec resamples on
  // its own way there, hence the looser match (a one-frame shift would
  // differ by 0.06).
  ['opus.opus', 'OGG (OGG Container format)', 'Opus', (FRAMES * 24000) / RATE, (file) => opusdecDecode(file, 24000), 0.01],
];

test('every format decodes to the reference decode, frame for frame', async () => {
  for (const [name, container, codec, frames, reference, tolerance] of formats) {
    const decoded = await decodeAudio(fixtures.file(name));
    const expected = reference(fixtures.file(name));
    assert.deepEqual(decoded.format, { container, codec }, name);
    assert.equal(decoded.channels.length, 2, name);
    assert.equal(decoded.frames, expected.length / 2, `${name}: frames against the reference`);
    if (frames !== null) assert.equal(decoded.frames, frames, name);
    for (const channel of decoded.channels) {
      assert.ok(channel instanceof Float32Array, name);
      assert.equal(channel.length, decoded.frames, name);
    }
    assert.equal(decoded.sampleRate, name.endsWith('.opus') ? 24000 : RATE, name);
    assert.ok(maxDifference(decoded.channels, expected) <= tolerance, `${name}: ${maxDifference(decoded.channels, expected)}`);
  }
});

test('probeAudio tells what decodeAudio will return, without decoding', async () => {
  for (const [name, container, codec] of formats) {
    const decoded = await decodeAudio(fixtures.file(name));
    const probed = await probeAudio(fixtures.file(name));
    assert.deepEqual(probed, {
      channels: 2, sampleRate: decoded.sampleRate, frames: decoded.frames, framesExact: true, format: { container, codec },
    }, name);
  }
  // Without a length tag the MP3's count is the library's estimate.
  const untagged = await probeAudio(fixtures.file('untagged.mp3'));
  assert.equal(untagged.framesExact, false);
  assert.ok(Math.abs(untagged.frames - (await decodeAudio(fixtures.file('untagged.mp3'))).frames) < RATE);
  await assert.rejects(probeAudio(fixtures.file('aac.m4a')), { code: 'UnsupportedFormat' });
  assert.throws(() => probeAudio(7), {
    code: 'InvalidArg', message: 'probeAudio: input must be a file path (string) or a Buffer/Uint8Array, got number' });
});

// The bug this replaces read 0.018 as 0.473: the extensible float WAV must
// come back as the floats ffmpeg wrote, not as integers.
test('the float-extensible WAV ffmpeg writes reads exactly', async () => {
  const decoded = await decodeAudio(fixtures.file('float-extensible.wav'));
  const source = await decodeAudio(fixtures.file('source.wav'));
  assert.deepEqual(decoded.channels, source.channels);
  const peak = Math.max(...decoded.channels[0].map(Math.abs));
  assert.ok(peak > 0.4 && peak < 0.51, `peak ${peak}`);
});

// Without a length tag nothing records the encoder's delay: the library
// returns everything the decoder produces, as ffmpeg does.
test('an MP3 without a length tag keeps the decoder delay, as every decoder must', async () => {
  const decoded = await decodeAudio(fixtures.file('untagged.mp3'));
  const expected = ffmpegDecode(fixtures.file('untagged.mp3'));
  assert.equal(decoded.frames, expected.length / 2);
  assert.ok(decoded.frames > FRAMES);
  assert.ok(maxDifference(decoded.channels, expected) <= 1e-5);
});

test('a Buffer, a Uint8Array view and an ArrayBuffer decode as the file does', async () => {
  const bytes = fs.readFileSync(fixtures.file('flac.flac'));
  const fromFile = await decodeAudio(fixtures.file('flac.flac'));
  const padded = new Uint8Array(bytes.length + 7);
  padded.set(bytes, 3);
  for (const input of [bytes, padded.subarray(3, 3 + bytes.length), new Uint8Array(bytes).buffer]) {
    const decoded = await decodeAudio(input);
    assert.equal(decoded.frames, fromFile.frames);
    assert.deepEqual(decoded.channels, fromFile.channels);
  }
  // The bytes are copied: changing the buffer right after the call changes nothing.
  const copy = Buffer.from(bytes);
  const pending = decodeAudio(copy);
  copy.fill(0);
  assert.equal((await pending).frames, FRAMES);
});

// A cut at 60 % of each file: never a quietly shorter decode.
test('a truncated file of every format is reported as truncated', async () => {
  for (const name of ['source.wav', 'float-extensible.wav', 'flac.flac', 'tagged.mp3', 'vorbis.ogg', 'opus.opus', 'ima-adpcm.wav']) {
    const bytes = fs.readFileSync(fixtures.file(name));
    const cut = fixtures.file(`cut-${name}`);
    fs.writeFileSync(cut, bytes.subarray(0, Math.floor(bytes.length * 0.6)));
    await assert.rejects(decodeAudio(cut), (error) => {
      assert.equal(error.code, 'Truncated', `${name}: ${error.message}`);
      assert.ok(error.message.startsWith(`${cut}: truncated: `), error.message);
      return true;
    });
    await assert.rejects(decodeAudio(bytes.subarray(0, Math.floor(bytes.length * 0.6))), (error) =>
      error.code === 'Truncated' && error.message.startsWith('buffer: truncated: '));
    // A cut container shows without decoding; a cut inside FLAC or MP3
    // data only when the frames run out.
    if (/wav|ogg|opus/.test(name)) await assert.rejects(probeAudio(cut), { code: 'Truncated' });
  }
});

test('each fault is one message naming the file, with a code', async () => {
  const file = fixtures.file;
  fs.writeFileSync(file('text.wav'), 'not audio at all, just some words\n');
  fs.writeFileSync(file('empty.flac'), '');
  const header = Buffer.from(fs.readFileSync(file('source.wav')).subarray(0, 44));
  header.writeUInt16LE(0, 22);  // channels
  fs.writeFileSync(file('no-channels.wav'), Buffer.concat([header, Buffer.alloc(64)]));
  const cases = [
    [file('missing.mp3'), 'Unreadable', `${file('missing.mp3')}: cannot open: No such file or directory`],
    [fixtures.dir, 'Unreadable', `${fixtures.dir}: is a directory`],
    [file('text.wav'), 'NotAudio', `${file('text.wav')}: not an audio file (Format not recognised.)`],
    [file('empty.flac'), 'NotAudio', `${file('empty.flac')}: is empty`],
    [file('no-channels.wav'), 'InvalidHeader', `${file('no-channels.wav')}: declares zero channels`],
    [file('aac.m4a'), 'UnsupportedFormat',
      `${file('aac.m4a')}: AAC audio in an MP4/M4A container is not supported; convert it first, e.g. \`ffmpeg -i in.m4a out.flac\``],
    [fs.readFileSync(file('aac.m4a')), 'UnsupportedFormat',
      'buffer: AAC audio in an MP4/M4A container is not supported; convert it first, e.g. `ffmpeg -i in.m4a out.flac`'],
  ];
  for (const [input, code, message] of cases) {
    await assert.rejects(decodeAudio(input), (error) => {
      assert.ok(error instanceof Error);
      assert.equal(error.code, code);
      assert.equal(error.message, message);
      return true;
    });
  }
});

test('a file without read permission is unreadable', { skip: process.getuid?.() === 0 && 'root reads every file' }, async () => {
  const locked = fixtures.file('locked.wav');
  fs.copyFileSync(fixtures.file('source.wav'), locked);
  fs.chmodSync(locked, 0);
  await assert.rejects(decodeAudio(locked), { code: 'Unreadable', message: `${locked}: cannot open: Permission denied` });
});

test('an input of the wrong kind throws at once', () => {
  for (const [input, type] of [[undefined, 'undefined'], [42, 'number'], [{}, 'object'], [[1, 2], 'object'], [null, 'null']]) {
    assert.throws(() => decodeAudio(input), {
      code: 'InvalidArg',
      message: `decodeAudio: input must be a file path (string) or a Buffer/Uint8Array, got ${type}`,
    });
  }
});

test('decodes inside worker_threads', async () => {
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { decodeAudio } = require(${JSON.stringify(root)});
    decodeAudio(workerData).then((d) => parentPort.postMessage({ frames: d.frames, first: d.channels[0][100] }));
  `;
  const answer = await new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: fixtures.file('vorbis.ogg') });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  const here = await decodeAudio(fixtures.file('vorbis.ogg'));
  assert.deepEqual(answer, { frames: here.frames, first: here.channels[0][100] });
});

test('several decodes at once each get their own file', async () => {
  const names = ['flac.flac', 'tagged.mp3', 'vorbis.ogg', 'opus.opus', 'source.wav', 'pcm24.wav'];
  const all = await Promise.all(names.map((name) => decodeAudio(fixtures.file(name))));
  for (const [index, name] of names.entries()) {
    const alone = await decodeAudio(fixtures.file(name));
    assert.deepEqual(all[index].channels, alone.channels, name);
  }
  assert.equal(path.basename(fixtures.dir).startsWith('segue-decode-'), true);
});
