'use strict';

// Hostile and damaged input files through the command line: endless
// streams, oversized text, tracks cut short or declaring nonsense, sample
// formats the reader cannot read exactly. Each is bad input (exit code 2)
// with a message naming the file, and none may hang or fill the memory.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { WaveFile } = require('wavefile');
const { engineMissing, tempDir, runCli, writeTrack } = require('./tools-helpers');

function assertBadInput(run, pattern) {
  assert.equal(run.status, 2, `exit code, stderr: ${run.stderr}`);
  const lines = run.stderr.split('\n').filter(Boolean);
  assert.equal(lines.length, 1, run.stderr);
  assert.match(lines[0], pattern);
}

/** A FIFO with a writer that never stops until its reader goes away. */
function endlessFifo(t, dir) {
  const fifo = path.join(dir, 'endless');
  execFileSync('mkfifo', [fifo]);
  const writer = spawn(process.execPath, [
    '-e',
    `const fs = require('fs'); const fd = fs.openSync(process.argv[1], 'w'); const b = Buffer.alloc(65536, 0x31);
     for (;;) { try { fs.writeSync(fd, b); } catch { process.exit(0); } }`,
    fifo,
  ]);
  t.after(() => writer.kill());
  return fifo;
}

/** Planar float channels as a WAVE_FORMAT_EXTENSIBLE file with IEEE float samples. */
function extensibleFloat(channels, sampleRate) {
  const frames = channels[0].length;
  const fmt = Buffer.alloc(8 + 40);
  fmt.write('fmt ', 0);
  fmt.writeUInt32LE(40, 4);
  fmt.writeUInt16LE(0xfffe, 8);
  fmt.writeUInt16LE(channels.length, 10);
  fmt.writeUInt32LE(sampleRate, 12);
  fmt.writeUInt32LE(sampleRate * 4 * channels.length, 16);
  fmt.writeUInt16LE(4 * channels.length, 20);
  fmt.writeUInt16LE(32, 22);
  fmt.writeUInt16LE(22, 24);
  fmt.writeUInt16LE(32, 26);
  fmt.writeUInt32LE(0, 28);
  Buffer.from('0300000000001000800000aa00389b71', 'hex').copy(fmt, 32);
  const data = Buffer.alloc(8 + frames * 4 * channels.length);
  data.write('data', 0);
  data.writeUInt32LE(frames * 4 * channels.length, 4);
  let offset = 8;
  for (let i = 0; i < frames; i += 1) {
    for (const channel of channels) offset = data.writeFloatLE(channel[i], offset);
  }
  const head = Buffer.alloc(12);
  head.write('RIFF', 0);
  head.writeUInt32LE(4 + fmt.length + data.length, 4);
  head.write('WAVE', 8);
  return Buffer.concat([head, fmt, data]);
}

test('endless streams and oversized text inputs are refused at once, without filling the memory', (t) => {
  const dir = tempDir(t);
  const a = writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const huge = path.join(dir, 'huge.json');
  fs.writeFileSync(huge, '');
  fs.truncateSync(huge, 17 * 1024 * 1024);
  const out = path.join(dir, 'mix.wav');
  const cases = [
    [() => ['mix', '/dev/zero', '-o', out], /^segue: playlist \/dev\/zero is larger than the 4 MiB allowed/],
    [() => ['render', a.wav, b.wav, '-o', out, '--incoming-grid', '/dev/zero'], /beat file \/dev\/zero is larger than the 16 MiB allowed/],
    [() => ['render', a.wav, b.wav, '-o', out, '--outgoing-grid', huge], /beat file .*huge\.json is larger than the 16 MiB allowed/],
    [() => ['render', a.wav, b.wav, '-o', out, '--duck-curve', endlessFifo(t, dir)], /duck curve .*endless is larger than the 16 MiB allowed/],
    [() => ['render', '/dev/zero', b.wav, '--bpm', '124', '-o', out], /cannot read \/dev\/zero: it is not a regular file/],
  ];
  for (const [args, pattern] of cases) {
    assertBadInput(runCli(args()), pattern);
    fs.rmSync(path.join(dir, 'endless'), { force: true });
  }
  fs.mkdirSync(path.join(dir, 'fifo'));
  assertBadInput(runCli(['render', endlessFifo(t, path.join(dir, 'fifo')), b.wav, '--bpm', '124', '-o', out]), /endless: it is not a regular file/);
  // A pipe nobody writes to is refused too, not waited on.
  const lonely = path.join(dir, 'lonely');
  execFileSync('mkfifo', [lonely]);
  assertBadInput(runCli(['render', a.wav, lonely, '--bpm', '124', '-o', out]), /lonely: it is not a regular file/);
  assert.equal(fs.existsSync(out), false);
});

test('tracks cut short or declaring an impossible format are bad input naming the file', (t) => {
  const dir = tempDir(t);
  const a = writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const bytes = fs.readFileSync(b.wav);
  const variant = (name, content) => {
    const file = path.join(dir, `${name}.wav`);
    fs.writeFileSync(file, content);
    fs.copyFileSync(b.json, path.join(dir, `${name}.json`));
    return file;
  };
  const rate = Buffer.from(bytes);
  rate.writeUInt32LE(4294967295, 24);
  const dataAt = bytes.indexOf('data');
  const bigBpm = path.join(dir, 'big-bpm.json');
  fs.writeFileSync(bigBpm, JSON.stringify({ ...JSON.parse(fs.readFileSync(b.json, 'utf8')), bpm: 1e308 }));
  const out = path.join(dir, 'mix.wav');
  const cases = [
    [variant('cut', bytes.subarray(0, bytes.length - 5000)), /cut\.wav is cut short: its header declares \d+ bytes of samples but the file holds only \d+/],
    [variant('headless', bytes.subarray(0, dataAt)), /headless\.wav is cut short or damaged: no sample data follows its header chunks/],
    [variant('rate', rate), /rate\.wav is not a usable WAV file: it declares a sample rate of 4294967295 Hz/],
  ];
  for (const [file, pattern] of cases) {
    assertBadInput(runCli(['render', a.wav, file, '-o', out]), pattern);
    assertBadInput(runCli(['render', file, a.wav, '-o', out]), pattern);
  }
  assertBadInput(runCli(['render', a.wav, b.wav, '-o', out, '--incoming-grid', bigBpm]), /beat file .*big-bpm\.json: bpm 1e\+308 is out of range/);
  assert.equal(fs.existsSync(out), false);
});

test('sample formats not read exactly are refused; extensible float files are read as float', { skip: engineMissing }, (t) => {
  const dir = tempDir(t);
  const a = writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const samples = Array.from({ length: 4000 }, (_, i) => Math.round(8000 * Math.sin(i / 7)));
  const coded = (name, convert) => {
    const wav = new WaveFile();
    wav.fromScratch(1, 8000, '16', samples);
    convert(wav);
    const file = path.join(dir, `${name}.wav`);
    fs.writeFileSync(file, wav.toBuffer());
    return file;
  };
  const patched = (name, tag, bits) => {
    const bytes = Buffer.from(fs.readFileSync(coded(name, () => {})));
    bytes.writeUInt16LE(tag, 20);
    if (bits) bytes.writeUInt16LE(bits, 34);
    fs.writeFileSync(path.join(dir, `${name}.wav`), bytes);
    return path.join(dir, `${name}.wav`);
  };
  const cases = [
    [coded('ima', (wav) => wav.toIMAADPCM()), /ima\.wav holds IMA ADPCM samples \(WAV format 17\), which Segue does not decode/],
    [coded('alaw', (wav) => wav.toALaw()), /alaw\.wav holds A-law samples/],
    [coded('mulaw', (wav) => wav.toMuLaw()), /mulaw\.wav holds mu-law samples/],
    [patched('msadpcm', 2), /msadpcm\.wav holds MS ADPCM samples/],
    [patched('float16', 3), /float16\.wav holds 16-bit float samples/],
  ];
  const out = path.join(dir, 'mix.wav');
  for (const [file, pattern] of cases) assertBadInput(runCli(['render', a.wav, file, '--bpm', '124', '-o', out]), pattern);

  // The same samples as plain and as extensible float give the same plan.
  const extensible = path.join(dir, 'ext.wav');
  fs.writeFileSync(extensible, extensibleFloat(b.track.channels, b.track.sampleRate));
  const plan = (incoming, grid, name) => {
    const file = path.join(dir, `${name}.json`);
    const run = runCli(['render', a.wav, incoming, '--incoming-grid', grid, '--plan', file]);
    assert.equal(run.status, 0, run.stderr);
    const { outgoing, incoming: _, summary, ...numbers } = JSON.parse(fs.readFileSync(file, 'utf8')).transitions[0];
    return numbers;
  };
  assert.deepEqual(plan(extensible, b.json, 'ext-plan'), plan(b.wav, b.json, 'plain-plan'));
});
