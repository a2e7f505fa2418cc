'use strict';

// Hostile and damaged input files through the command line: endless
// streams, oversized text, tracks cut short or declaring nonsense, formats
// the decoder does not read. Each is bad input (exit code 2) with a message
// naming the file, and none may hang or fill the memory.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { run } = require('./decode-fixtures');
const { tempDir, runCli, writeTrack } = require('./tools-helpers');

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

test('endless streams and oversized text inputs are refused at once, without filling the memory', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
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

// The last line is the command's; a codec library may warn on the lines
// before it (the MP3 decoder does, about a cut file's length tag).
function assertBadTrack(run, pattern) {
  assert.equal(run.status, 2, `exit code, stderr: ${run.stderr}`);
  const lines = run.stderr.split('\n').filter(Boolean);
  assert.equal(lines.filter((line) => line.startsWith('segue: ')).length, 1, run.stderr);
  assert.match(lines[lines.length - 1], pattern);
  assert.doesNotMatch(run.stderr, /\n\s+at /, 'no stack trace');
}

test('a track cut short in any format, or with an impossible header, is bad input in the decoder\'s words naming the file', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const variant = (name, content) => {
    const file = path.join(dir, name);
    fs.writeFileSync(file, content);
    fs.copyFileSync(b.json, path.join(dir, `${path.parse(name).name}.json`));
    return file;
  };
  const cases = [];
  for (const extension of ['.wav', '.flac', '.mp3', '.ogg', '.opus']) {
    const whole = await writeTrack(dir, `whole-${extension.slice(1)}`, { bpm: 128, bars: 8 }, extension);
    const bytes = fs.readFileSync(whole.wav);
    // Cut at 60 %: never mixed as a shorter track.
    const cut = variant(`cut${extension}`, bytes.subarray(0, Math.floor(bytes.length * 0.6)));
    cases.push([cut, new RegExp(`^segue: ${cut.replace(/[.]/g, '\\.')}: truncated: `)]);
  }
  const bytes = fs.readFileSync(b.wav);
  const rate = Buffer.from(bytes);
  rate.writeUInt32LE(4294967295, 24);
  cases.push(
    [variant('headless.wav', bytes.subarray(0, bytes.indexOf('data'))), /headless\.wav: cannot be read: .*No 'data' chunk/],
    [variant('rate.wav', rate), /rate\.wav: cannot be read: /],
    [variant('notes.mp3', 'these are not samples'), /notes\.mp3: not an audio file/],
  );
  const out = path.join(dir, 'mix.wav');
  for (const [file, pattern] of cases) {
    assertBadTrack(runCli(['render', a.wav, file, '-o', out]), pattern);
    assertBadTrack(runCli(['render', file, a.wav, '-o', out]), pattern);
  }
  const bigBpm = path.join(dir, 'big-bpm.json');
  fs.writeFileSync(bigBpm, JSON.stringify({ ...JSON.parse(fs.readFileSync(b.json, 'utf8')), bpm: 1e308 }));
  assertBadInput(runCli(['render', a.wav, b.wav, '-o', out, '--incoming-grid', bigBpm]), /beat file .*big-bpm\.json: bpm 1e\+308 is out of range/);
  assert.equal(fs.existsSync(out), false);
});

test('WAV files of every kind are tracks: extensible float reads exactly, ADPCM decodes; AAC is refused with how to convert it', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const made = (name, args) => {
    const file = path.join(dir, name);
    run('ffmpeg', ['-v', 'error', '-y', '-i', b.wav, ...args, file]);
    return file;
  };
  const plan = (incoming, name) => {
    const file = path.join(dir, `${name}.json`);
    const rendered = runCli(['render', a.wav, incoming, '--incoming-grid', b.json, '--plan', file]);
    assert.equal(rendered.status, 0, rendered.stderr);
    const { outgoing, incoming: _, summary, ...numbers } = JSON.parse(fs.readFileSync(file, 'utf8')).transitions[0];
    return numbers;
  };
  // ffmpeg writes 32-bit float with the extensible header and the float
  // sub-format: read as integers it would be noise with another plan.
  const extensible = made('ext.wav', ['-c:a', 'pcm_f32le']);
  assert.equal(fs.readFileSync(extensible).readUInt16LE(20), 0xfffe);
  assert.deepEqual(plan(extensible, 'ext-plan'), plan(b.wav, 'plain-plan'));
  // Compressed WAV is decoded, not refused.
  assert.ok(plan(made('ima.wav', ['-c:a', 'adpcm_ima_wav']), 'ima-plan').duration > 0);

  const aac = made('song.m4a', ['-c:a', 'aac']);
  assertBadInput(
    runCli(['render', a.wav, aac, '--bpm', '124', '-o', path.join(dir, 'mix.wav')]),
    /^segue: .*song\.m4a: AAC audio in an MP4\/M4A container is not supported; convert it first, e\.g\. `ffmpeg -i in\.m4a out\.flac`$/,
  );
});
