'use strict';

// The command line on the formats people keep music in: MP3, FLAC, Ogg
// Vorbis and Opus tracks in, every format out. The joins stay
// sample-accurate; that is checked on FLAC output, where every frame can
// be predicted (the lossy formats only keep the length).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { resampleAudio } = require('../..');
const { tempDir, runCli, writeTrack, readAudio } = require('./tools-helpers');
const { STITCH_DEFAULTS } = require('../../lib/stitch');

// Frames of the tracks next to each join that the joins' gain ramps may change.
const rampFrames = (rate) => Math.ceil(STITCH_DEFAULTS.rampSeconds * rate) + 1;

// A float sample as a 24-bit file holds it: the writer rounds to nearest,
// halves away from zero, and clips at full scale.
function as24(x) {
  const whole = Math.sign(x) * Math.round(Math.abs(x * 8388608));
  return Math.min(8388607, Math.max(-8388608, whole)) / 8388608 + 0;
}

// `steps`: how many 24-bit steps a frame may be off. Resampled pieces may
// differ from the whole track converted at once by float rounding, which
// can tip a frame to the next step; a frame out of place is thousands off.
function assertFrames(actual, expected, what, steps = 0) {
  assert.equal(actual.length, expected.length, `${what}: length`);
  for (let i = 0; i < actual.length; i += 1) {
    const want = as24(expected[i]);
    if (!(Math.abs(actual[i] - want) * 8388608 <= steps)) assert.fail(`${what}: frame ${i} is ${actual[i]}, expected ${want}`);
  }
}

const readPlan = (file) => JSON.parse(fs.readFileSync(file, 'utf8')).transitions;

test('an MP3 into a FLAC track renders to Opus, and to FLAC frame for frame', async (t) => {
  const dir = tempDir(t);
  const rate = 8000;
  const a = await writeTrack(dir, 'song-a', { bpm: 124, bars: 8, seed: 1 }, '.mp3');
  const b = await writeTrack(dir, 'song-b', { bpm: 128, bars: 8, seed: 2, key: 'C major' }, '.flac');
  assert.equal(a.json, path.join(dir, 'song-a.json'), 'the beat file beside the MP3');

  const opus = path.join(dir, 'mix.opus');
  const lossy = runCli(['render', a.wav, b.wav, '-o', opus]);
  assert.equal(lossy.status, 0, lossy.stderr);
  assert.match(lossy.stdout, /^Wrote .*mix\.opus \(0:\d\d\.\d\d, 8000 Hz stereo\)$/m);

  const files = { mix: path.join(dir, 'mix.flac'), overlap: path.join(dir, 'overlap.flac'), plan: path.join(dir, 'plan.json') };
  const run = runCli(['render', a.wav, b.wav, '-o', files.mix, '--overlap', files.overlap, '--plan', files.plan, '--format', '24']);
  assert.equal(run.status, 0, run.stderr);
  const [plan] = readPlan(files.plan);
  const [outgoing, incoming, mix, overlap, coded] = await Promise.all([a.wav, b.wav, files.mix, files.overlap, opus].map(readAudio));
  assert.equal(mix.format.container, 'FLAC (Free Lossless Audio Codec)');
  assert.equal(coded.format.codec, 'Opus');
  assert.equal(coded.frames, mix.frames, 'the Opus mix is as long as the lossless one');

  const head = Math.round(plan.outgoingStart * rate);
  const resume = Math.round(plan.incomingStart * rate) + Math.round((plan.incomingResume - plan.incomingStart) * rate);
  assert.equal(mix.frames, head + overlap.frames + (incoming.frames - resume));
  // The pieces meet where the engine cut; next to the joins the tracks ramp
  // and the overlap's outer edges blend into them.
  const ramp = rampFrames(rate);
  // A stretched edge is also levelled over its settling stretch.
  const blend = Math.round(Math.max(STITCH_DEFAULTS.crossfadeSeconds, STITCH_DEFAULTS.stretchedSettleSeconds) * rate);
  const tail = head + overlap.frames;
  for (let c = 0; c < 2; c += 1) {
    // (The engine may start this overlap within a second of the track's start.)
    const untouched = Math.max(0, head - ramp);
    assertFrames(mix.channels[c].subarray(0, untouched), outgoing.channels[c].subarray(0, untouched), `outgoing head, channel ${c}`);
    assert.deepEqual(mix.channels[c].subarray(head + blend, tail - blend), overlap.channels[c].subarray(blend, -blend), `overlap, channel ${c}`);
    assertFrames(mix.channels[c].subarray(tail + ramp), incoming.channels[c].subarray(resume + ramp), `incoming tail, channel ${c}`);
  }
});

test('a playlist of Ogg Vorbis, Opus and 16 kHz WAV tracks mixes into one FLAC file, the odd rate resampled without a seam', async (t) => {
  const dir = tempDir(t);
  const rate = 8000;
  const a = await writeTrack(dir, 'a', { bpm: 124, bars: 8, seed: 1 }, '.ogg');
  const b = await writeTrack(dir, 'b', { bpm: 126, bars: 40, seed: 2, key: 'C major', channels: 1 }, '.opus');
  const c = await writeTrack(dir, 'c', { bpm: 128, bars: 8, seed: 3, key: 'G major', sampleRate: 16000 });
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(playlist, JSON.stringify(['a.ogg', 'b.opus', 'c.wav']));
  const files = { mix: path.join(dir, 'set.flac'), plan: path.join(dir, 'plan.json') };
  const run = runCli(['mix', playlist, '-o', files.mix, '--plan', files.plan, '--format', '24']);
  assert.equal(run.status, 0, run.stderr);
  const [first, second] = readPlan(files.plan);
  const [middle, last, mix] = await Promise.all([b.wav, c.wav, files.mix].map(readAudio));
  assert.equal(mix.sampleRate, rate, 'the rate most tracks share');
  assert.equal(mix.frames, JSON.parse(fs.readFileSync(files.plan, 'utf8')).mix.frames);

  // Between the overlaps: the middle track itself, on both channels, but
  // for the joins' gain ramps next to each overlap.
  const frames = (seconds, at = rate) => Math.round(seconds * at);
  const resumed = (transition, at = rate) => frames(transition.incomingStart, at) + frames(transition.incomingResume - transition.incomingStart, at);
  const from = frames(first.outgoingStart) + frames(first.duration);
  const to = from + frames(second.outgoingStart) - resumed(first);
  const ramp = rampFrames(rate);
  assert.ok(to - from > 2 * ramp, `the middle track plays ${to - from} frames`);
  for (const channel of mix.channels) {
    assertFrames(channel.subarray(from + ramp, to - ramp), middle.channels[0].subarray(resumed(first) + ramp, frames(second.outgoingStart) - ramp), 'middle track');
  }
  // After the last overlap: the 16 kHz track as converted whole, from the
  // frame the engine left it at, to the end.
  const converted = await resampleAudio(last.channels, 16000, rate);
  const tailFrom = Math.round((resumed(second, 16000) * rate) / 16000);
  const tailTo = Math.round((last.frames * rate) / 16000);
  for (let ch = 0; ch < 2; ch += 1) {
    const played = mix.channels[ch].subarray(to + frames(second.duration) + ramp);
    assertFrames(played, converted[ch].subarray(tailFrom + ramp, tailTo), `last track, channel ${ch}`, 1);
  }
});
