'use strict';

// What the command line writes: never over a file it reads, every output
// checked before the render, and each one whole or not at all.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { tempDir, runCli, writeTrack, root } = require('./tools-helpers');

function snapshot(files) {
  return new Map(files.map((file) => [file, fs.readFileSync(file)]));
}

function assertUnchanged(before) {
  for (const [file, bytes] of before) assert.deepEqual(fs.readFileSync(file), bytes, `${file} was changed`);
}

function leftovers(dir) {
  return fs.readdirSync(dir).filter((name) => name.includes('partial'));
}

test('no output overwrites a file the command reads, default beat files and playlist-named files included', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const duck = path.join(dir, 'duck.txt');
  fs.writeFileSync(duck, '1 1 0.5 0\n');
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(playlist, JSON.stringify({ tracks: ['a.wav', 'b.wav'], transitions: [{ duckCurve: 'duck.txt' }] }));
  fs.mkdirSync(path.join(dir, 'sub'));
  const link = path.join(dir, 'link.json');
  fs.symlinkSync(a.json, link);
  const hard = path.join(dir, 'hard.json');
  fs.linkSync(b.json, hard);
  const before = snapshot([a.wav, b.wav, a.json, b.json, duck, playlist]);
  const out = path.join(dir, 'mix.wav');
  const cases = [
    [['render', a.wav, b.wav, '--plan', a.json], /--plan .*a\.json is also an input \(the beat file of a\.wav\)/],
    [['render', a.wav, b.wav, '-o', out, '--report', b.json], /--report .*b\.json is also an input/],
    [['render', a.wav, b.wav, '-o', a.json], /--output .*a\.json is also an input/],
    [['render', a.wav, b.wav, '--overlap', b.json], /--overlap .*b\.json is also an input/],
    [['render', a.wav, b.wav, '--plan', path.join(dir, 'sub', '..', 'a.json')], /is also an input/],
    [['render', a.wav, b.wav, '--plan', link], /is also an input/],
    [['render', a.wav, b.wav, '--plan', hard], /is also an input/],
    [['render', a.wav, b.wav, '-o', out, '--duck-curve', duck, '--plan', duck], /--plan .*duck\.txt is also an input \(the duck curve\)/],
    [['mix', playlist, '-o', duck], /--output .*duck\.txt is also an input \(a duck curve\)/],
    [['mix', playlist, '-o', out, '--plan', duck], /--plan .*duck\.txt is also an input/],
    [['mix', playlist, '-o', out, '--report', duck], /--report .*duck\.txt is also an input/],
    [['mix', playlist, '-o', out, '--plan', a.json], /--plan .*a\.json is also an input/],
    [['mix', playlist, '-o', out, '--report', playlist], /--report .*set\.json is also an input \(the playlist\)/],
  ];
  for (const [args, pattern] of cases) {
    const run = runCli(args);
    assert.equal(run.status, 2, `${args.join(' ')}: ${run.stderr}`);
    assert.match(run.stderr, pattern);
    assertUnchanged(before);
  }
  assert.equal(fs.existsSync(out), false);
  assert.deepEqual(leftovers(dir), []);
});

test('every output is checked before the render, and a failed write keeps the earlier file', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const mix = path.join(dir, 'mix.wav');
  const report = path.join(dir, 'report.html');
  const plan = path.join(dir, 'plan.json');
  fs.writeFileSync(mix, 'earlier mix');
  fs.writeFileSync(report, 'earlier report');
  fs.writeFileSync(plan, 'earlier plan');
  const folder = path.join(dir, 'folder');
  fs.mkdirSync(folder);
  const earlier = snapshot([mix, report, plan]);

  // An output that cannot be written stops the command before the render,
  // so no other output is replaced either.
  for (const args of [
    ['-o', mix, '--report', folder],
    ['-o', folder, '--plan', plan],
    ['-o', mix, '--plan', path.join(dir, 'missing', 'plan.json')],
  ]) {
    const run = runCli(['render', a.wav, b.wav, ...args]);
    assert.equal(run.status, 2, run.stderr);
    assert.match(run.stderr, /it is a folder; name a file in it|folder .* does not exist/);
    assert.equal(run.stdout, '', 'nothing rendered');
    assertUnchanged(earlier);
  }

  // A disk that fills up while the outputs are written (a file size limit
  // stands in for it): the command fails and every earlier output stays.
  const limited = spawnSync(
    'bash',
    ['-c', 'trap "" XFSZ; ulimit -f 256; exec "$@"', 'bash', process.execPath, path.join(root, 'bin', 'segue.js'),
      'render', a.wav, b.wav, '-o', mix, '--report', report, '--plan', plan],
    { encoding: 'utf8' },
  );
  assert.equal(limited.status, 2, limited.stderr);
  assert.match(limited.stderr, /^segue: cannot write .*report\.html: /);
  assertUnchanged(earlier);
  assert.deepEqual(leftovers(dir), []);

  const run = runCli(['render', a.wav, b.wav, '-o', mix, '--report', report, '--plan', plan]);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(JSON.parse(fs.readFileSync(plan, 'utf8')).transitions.length, 1);
  assert.equal(fs.readFileSync(mix).subarray(0, 4).toString(), 'RIFF');
  assert.deepEqual(leftovers(dir), []);
});
