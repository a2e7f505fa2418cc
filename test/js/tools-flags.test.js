'use strict';

// Small things the command line says: its version, negative numbers read as
// numbers, and a note when the tempos were too far apart to match.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { tempDir, runCli, writeTrack, root } = require('./tools-helpers');

test('--version prints the package version', () => {
  for (const flag of ['--version', '-V']) {
    const run = runCli([flag]);
    assert.equal(run.status, 0);
    assert.equal(run.stdout, `segue ${require(path.join(root, 'package.json')).version}\n`);
  }
});

test('negative numbers are read as values and refused for what they are', async (t) => {
  const dir = tempDir(t);
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8 });
  const b = await writeTrack(dir, 'b', { bpm: 128, bars: 8 });
  const out = path.join(dir, 'mix.wav');
  const cases = [
    [['render', a.wav, b.wav, '-o', out, '--bpm', '-5'], /--bpm "-5" is not a tempo: give a number of beats per minute above 0/],
    [['render', a.wav, b.wav, '-o', out, '--incoming-bpm', '-128.5'], /--incoming-bpm "-128\.5" is not a tempo/],
    [['render', a.wav, b.wav, '-o', out, '--bpm', '124', '--first-downbeat', '-0.5'], /--first-downbeat "-0\.5" is before the track begins/],
    [['render', a.wav, b.wav, '-o', out, '--beat-lengths', '-8'], /--beat-lengths entry "-8" is not a whole number/],
    [['generate', '-o', path.join(dir, 'g.wav'), '--bpm', '-5'], /bpm -5/],
  ];
  for (const [args, pattern] of cases) {
    const run = runCli(args);
    assert.equal(run.status, 2, run.stderr);
    assert.match(run.stderr, pattern);
    assert.doesNotMatch(run.stderr, /needs a value/);
  }
});

test('tempos too far apart to match are pointed out beside the summary', async (t) => {
  const dir = tempDir(t);
  const slow = await writeTrack(dir, 'slow', { bpm: 140, bars: 8 });
  const fast = await writeTrack(dir, 'fast', { bpm: 170, bars: 8, seed: 3 });
  const near = await writeTrack(dir, 'near', { bpm: 146, bars: 8, seed: 2 });
  const unmatched = runCli(['render', slow.wav, fast.wav, '--plan', path.join(dir, 'plan-far.json')]);
  assert.equal(unmatched.status, 0, unmatched.stderr);
  assert.match(
    unmatched.stdout,
    /^Strategy: .*\nTempos not matched: 140\.0 and 170\.0 BPM are 21\.4% apart, more than the 12% the engine stretches a track/m,
  );
  const matched = runCli(['render', slow.wav, near.wav, '--plan', path.join(dir, 'plan-near.json')]);
  assert.equal(matched.status, 0, matched.stderr);
  assert.doesNotMatch(matched.stdout, /not matched/);
});
