'use strict';

// `segue analyze` and the analysis render and mix run for tracks without a
// beat file: the beat file it writes against the generator's exact grid,
// hand-made beat files kept, the cache used on the second run, windows
// taken from the cue windows, and a track with no usable beat refused.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { engineMissing, tempDir, runCli, writeAudio, writeBare, BARE_RATE: RATE } = require('./tools-helpers');


function worstOffset(detected, truth) {
  return Math.max(...truth.map((time) => Math.min(...detected.map((beat) => Math.abs(beat - time)))));
}

const readJson = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

test('segue analyze writes the beat file on the exact grid and keeps a hand-made one', { skip: engineMissing }, async (t) => {
  const dir = tempDir(t);
  const cache = path.join(dir, 'cache');
  const a = await writeBare(dir, 'a', { bpm: 124, key: 'A minor', seconds: 30, seed: 1 });
  const b = await writeBare(dir, 'b', { bpm: 96, key: 'D major', seconds: 30, seed: 2 }, { introBars: 4 });

  const run = runCli(['analyze', a.file, b.file, '--cache-dir', cache]);
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stderr, '');
  for (const [track, bpm] of [[a, 124], [b, 96]]) {
    const grid = readJson(track.file.replace(/\.wav$/, '.json'));
    assert.deepEqual(Object.keys(grid), ['bpm', 'beats', 'downbeats']);
    assert.ok(Math.abs(grid.bpm / bpm - 1) < 2e-4, `${grid.bpm} BPM for ${bpm}`);
    assert.ok(worstOffset(grid.beats, track.beats) < 0.005, `a beat ${worstOffset(grid.beats, track.beats)} s off`);
    assert.ok(worstOffset(grid.downbeats, track.downbeats) < 0.005, 'downbeats');
  }
  assert.match(run.stdout, /a\.wav\n {2}tempo {9}124\.00 BPM, 4 beats to the bar/);
  assert.match(run.stdout, /key {11}A minor \(8A\)/);
  assert.match(run.stdout, /confidence {4}tempo \d\.\d\d, beats \d\.\d\d, downbeats \d\.\d\d, key \d\.\d\d/);
  assert.match(run.stdout, /tempo changes none/);
  assert.match(run.stdout, /loudness {6}-\d+\.\d LUFS/);
  // The silent intro is no place to mix in: b's body starts at its first sounding downbeat.
  const cues = /b\.wav\n[^]*?cue windows {3}mix in 0:(\d\d\.\d\d), mix out (\d+):(\d\d\.\d\d)/.exec(run.stdout);
  assert.ok(cues, run.stdout);
  assert.ok(Math.abs(Number(cues[1]) - b.intro) < 0.01, `mix in ${cues[1]} s, the intro ends at ${b.intro} s`);

  // A beat file already there is kept (it may be hand-made), the cache answers, --force replaces it.
  const handMade = '{"bpm":123,"beats":[0.1,0.6],"downbeats":[0.1]}\n';
  const sidecar = a.file.replace(/\.wav$/, '.json');
  fs.writeFileSync(sidecar, handMade);
  const kept = runCli(['analyze', a.file, '--cache-dir', cache, '--verbose', '--json']);
  assert.equal(kept.status, 0, kept.stderr);
  assert.equal(fs.readFileSync(sidecar, 'utf8'), handMade);
  assert.match(kept.stderr, /a\.wav: analysis from the cache/);
  assert.match(kept.stderr, /kept the existing .*a\.json \(give --force to replace it\)/);
  const analysis = JSON.parse(kept.stdout);
  assert.equal(analysis.file, a.file);
  assert.deepEqual(analysis.key, { name: 'A minor', camelot: '8A' });
  for (const field of ['bpm', 'beats', 'downbeats', 'loudnessLufs', 'barEnergy', 'cues', 'confidence', 'tempoChanges']) assert.ok(field in analysis, field);
  const forced = runCli(['analyze', a.file, '--cache-dir', cache, '--force']);
  assert.equal(forced.status, 0, forced.stderr);
  assert.equal(readJson(sidecar).bpm, analysis.bpm);
});

test('a track with no usable beat is analysed and shown, but gets no beat file and is refused for mixing (exit 2)', { skip: engineMissing }, async (t) => {
  const dir = tempDir(t);
  const cache = path.join(dir, 'cache');
  let state = 7;
  const noise = new Float32Array(RATE * 20).map(() => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return 0.4 * (state / 2 ** 32 - 0.5);
  });
  const hum = await writeAudio(path.join(dir, 'hum.wav'), [new Float32Array(RATE * 10)], RATE);
  const hiss = await writeAudio(path.join(dir, 'hiss.wav'), [noise], RATE);
  const song = await writeBare(dir, 'song', { bpm: 124, key: 'A minor', seconds: 30, seed: 1 });

  const silent = runCli(['analyze', hum, '--cache-dir', cache]);
  assert.equal(silent.status, 2);
  assert.match(silent.stdout, /tempo {9}no steady beat found/);
  assert.match(silent.stderr, /hum\.wav has no steady beat \(its analysis found no pulse\): no beat file written; give a beat file or --bpm to mix it/);

  // The tracker imagines a tempo in noise; it is printed, flagged, and not written.
  const noisy = runCli(['analyze', hiss, '--cache-dir', cache]);
  assert.equal(noisy.status, 2);
  assert.match(noisy.stdout, /tempo {9}\d+\.\d\d BPM \(low confidence: no steady beat to mix on\)/);
  assert.match(noisy.stdout, /confidence {4}tempo \d\.\d\d, beats 0\.[0-2]\d/);
  assert.doesNotMatch(noisy.stdout, /cue windows/);
  assert.match(noisy.stderr, /hiss\.wav has no steady beat \(its analysis found [\d.]+ BPM, but with beats confidence 0\.\d\d and tempo confidence [\d.]+, under the 0\.30 beats confidence \(0\.15 with a tempo confidence of 0\.80 or more\) a grid to mix on needs\): no beat file written/);
  for (const name of ['hum.json', 'hiss.json']) assert.equal(fs.existsSync(path.join(dir, name)), false, name);

  const render = runCli(['render', hiss, song.file, '-o', path.join(dir, 'mix.wav'), '--cache-dir', cache]);
  assert.equal(render.status, 2);
  assert.match(render.stderr, /hiss\.wav has no steady beat to mix on \(its analysis found [\d.]+ BPM, but with beats confidence 0\.\d\d and tempo confidence [\d.]+, under the 0\.30 beats confidence \(0\.15 with a tempo confidence of 0\.80 or more\) a grid to mix on needs\); give a beat file or --bpm for it, or leave it out/);
  assert.equal(fs.existsSync(path.join(dir, 'mix.wav')), false);
  // A tempo given by hand is followed: the user vouches for the beat.
  const given = runCli(['render', hiss, song.file, '-o', path.join(dir, 'mix.wav'), '--cache-dir', cache, '--outgoing-bpm', '124']);
  assert.equal(given.status, 0, given.stderr);
});

test('render and mix analyse tracks without beat files once, and mix in their bodies', { skip: engineMissing }, async (t) => {
  const dir = tempDir(t);
  const cache = path.join(dir, 'cache');
  // Left to itself (--no-cue-windows) the engine leaves a inside its fade
  // (at 46.5 s, the fade from 44.5 s) and enters b in its sixteen bars of
  // music 40 dB down (at 27.5 s, the body from 31.5 s), measured.
  const a = await writeBare(dir, 'a', { bpm: 124, key: 'A minor', seconds: 60, seed: 1 }, { fadeBars: 8 });
  const b = await writeBare(dir, 'b', { bpm: 122, key: 'C major', seconds: 40, seed: 2 }, { introBars: 16, introGain: 0.01 });
  const plan = path.join(dir, 'plan.json');

  const first = runCli(['render', a.file, b.file, '-o', path.join(dir, 'mix.wav'), '--plan', plan, '--cache-dir', cache, '--verbose']);
  assert.equal(first.status, 0, first.stderr);
  assert.equal(first.stderr.match(/: analysed \(/g).length, 2, first.stderr);
  assert.equal(fs.readdirSync(cache).filter((name) => name.endsWith('.json')).length, 2);
  // Neither input gained a beat file: render only reads.
  assert.equal(fs.existsSync(path.join(dir, 'b.json')), false);

  const transition = readJson(plan).transitions[0];
  assert.ok(transition.outgoingResume <= a.fadeStart + 0.01, `the outgoing track is left at ${transition.outgoingResume} s, in its fade from ${a.fadeStart} s`);
  const barSeconds = 4 * (60 / 122);
  assert.ok(transition.incomingStart >= b.intro - 0.01, `the incoming track enters at ${transition.incomingStart} s, in its quiet intro (body from ${b.intro} s)`);
  assert.ok(transition.incomingStart <= b.intro + 45 + barSeconds, `enters at ${transition.incomingStart} s`);
  const onDownbeat = Math.min(...b.downbeats.map((time) => Math.abs(time - transition.incomingStart)));
  assert.ok(onDownbeat < 0.01, `the incoming track enters ${onDownbeat} s off a downbeat`);

  // The mix of the same files finds both analyses in the cache.
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(playlist, JSON.stringify(['a.wav', 'b.wav']));
  const mix = runCli(['mix', playlist, '-o', path.join(dir, 'set.wav'), '--cache-dir', cache, '--verbose']);
  assert.equal(mix.status, 0, mix.stderr);
  assert.doesNotMatch(mix.stderr, /: analysed \(/);
  assert.equal(mix.stderr.match(/analysis from the cache/g).length, 2, mix.stderr);

  // A beat file still overrides the analysis.
  fs.writeFileSync(path.join(dir, 'b.json'), JSON.stringify({ bpm: 122, beats: b.beats, downbeats: b.downbeats }));
  const withGrid = runCli(['render', a.file, b.file, '--plan', plan, '--cache-dir', cache, '--verbose']);
  assert.equal(withGrid.status, 0, withGrid.stderr);
  assert.equal(withGrid.stderr.match(/segue: .*wav: analy/g).length, 1, withGrid.stderr);
});
