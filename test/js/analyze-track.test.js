'use strict';

// analyzeTrack on generated tracks whose grid, bars and key are known
// exactly, and on input that is not music or not audio at all.
const test = require('node:test');
const assert = require('node:assert/strict');

const { analyzeTrack, renderTransition } = require('../..');
const { generateTrack, generateTempoStep } = require('../../lib/generator');

const RATE = 11025;

// The detected beat nearest to `time`, as an offset in seconds.
function nearestOffset(detected, time) {
  let best = Infinity;
  for (const beat of detected) if (Math.abs(beat - time) < Math.abs(best)) best = beat - time;
  return best;
}

function worstOffset(detected, truth) {
  return Math.max(...truth.map((time) => Math.abs(nearestOffset(detected, time))));
}

// Whole bars of `seconds` of silence before the track and a linear fade to
// nothing over its last `fadeBars` bars, the fade's bar `accentBar` (when
// given) 4 dB louder; the truth grid moves with it.
function withIntroAndFade(track, introBars, fadeBars, accentBar) {
  const barSeconds = (track.beatsPerBar * 60) / track.bpm;
  const introFrames = Math.round(introBars * barSeconds * track.sampleRate);
  const fadeFrames = Math.round(fadeBars * barSeconds * track.sampleRate);
  const channels = track.channels.map((source) => {
    const out = new Float32Array(introFrames + source.length);
    out.set(source, introFrames);
    const barFrames = fadeFrames / fadeBars;
    for (let i = 0; i < fadeFrames; i += 1) {
      const accent = accentBar !== undefined && Math.floor(i / barFrames) === accentBar ? 1.6 : 1;
      out[out.length - fadeFrames + i] *= (1 - i / fadeFrames) * accent;
    }
    return out;
  });
  const shift = introFrames / track.sampleRate;
  return {
    channels,
    sampleRate: track.sampleRate,
    downbeats: track.downbeats.map((t) => t + shift),
    fadeStart: (introFrames + track.channels[0].length - fadeFrames) / track.sampleRate,
  };
}

test('tempo, every beat, the downbeats and the key of generated tracks', async () => {
  const cases = [
    { bpm: 124, key: 'A minor', seed: 1, channels: 2 },
    { bpm: 75, key: 'C minor', seed: 3, channels: 1 },
    { bpm: 174, key: 'D major', seed: 2, channels: 2, seconds: 60, sampleRate: 22050 },
  ];
  for (const { seconds = 30, sampleRate = RATE, ...options } of cases) {
    const track = generateTrack({ ...options, seconds, sampleRate });
    const result = await analyzeTrack({ channels: track.channels, sampleRate: track.sampleRate });
    const label = `${options.bpm} BPM ${options.key}`;
    assert.ok(Math.abs(result.bpm / options.bpm - 1) < 2e-4, `${label}: ${result.bpm} BPM`);
    assert.ok(worstOffset(result.beats, track.beats) < 0.005, `${label}: a beat is ${worstOffset(result.beats, track.beats)} s off`);
    // No beat between the true ones: at most one more, at the very end.
    assert.ok(result.beats.length - track.beats.length <= 1, `${label}: ${result.beats.length} beats`);
    assert.ok(worstOffset(result.downbeats, track.downbeats) < 0.005, `${label}: downbeats`);
    assert.equal(result.beatsPerBar, 4);
    assert.equal(result.key.name, options.key, label);
    assert.deepEqual(result.tempoChanges, []);
    assert.equal(result.barEnergy.length, result.downbeats.length);
    for (const value of Object.values(result.confidence)) assert.ok(value >= 0 && value <= 1);
  }
});

test('Camelot codes follow the circle of fifths', async () => {
  const track = generateTrack({ bpm: 124, key: 'A minor', seconds: 30, seed: 1, sampleRate: RATE, channels: 1 });
  const result = await analyzeTrack({ channels: track.channels, sampleRate: RATE });
  assert.deepEqual(result.key, { name: 'A minor', camelot: '8A' });
});

test('cue windows skip a silent intro and stop where the fade-out starts, an accent inside the fade or not', async () => {
  const cases = [
    { bpm: 128, key: 'C minor', seed: 4, fadeBars: 4 },
    // The fade's third bar plays louder than the one before it.
    { bpm: 128, key: 'C minor', seed: 4, fadeBars: 8, accentBar: 2 },
    { bpm: 124, key: 'A minor', seed: 2, fadeBars: 8, accentBar: 2 },
  ];
  for (const { fadeBars, accentBar, ...options } of cases) {
    const track = generateTrack({ ...options, seconds: 30, sampleRate: RATE, channels: 1 });
    const shaped = withIntroAndFade(track, 4, fadeBars, accentBar);
    const result = await analyzeTrack({ channels: shaped.channels, sampleRate: RATE });
    const label = `${fadeBars}-bar fade${accentBar === undefined ? '' : ' with an accent'}`;
    assert.ok(Math.abs(result.cues.mixIn - shaped.downbeats[0]) < 0.005, `${label}: mix-in at ${result.cues.mixIn}`);
    // A linear fade's first bar loses about half a decibel, no more than the
    // body's own bar-to-bar spread, so with an accent to read past the
    // mix-out may land one bar late; never more (stopping at the first
    // louder bar put it three bars late).
    const slack = accentBar === undefined ? 0.005 : (track.beatsPerBar * 60) / track.bpm + 0.005;
    assert.ok(Math.abs(result.cues.mixOut - shaped.fadeStart) < slack, `${label}: mix-out at ${result.cues.mixOut}, fade at ${shaped.fadeStart}`);
    // Both on downbeats.
    for (const cue of [result.cues.mixIn, result.cues.mixOut]) {
      assert.ok(Math.abs(nearestOffset(result.downbeats, cue)) < 1e-9);
    }
    // The silent bars read as silence, the body far above them.
    assert.ok(result.barEnergy[0] <= -100, `first bar ${result.barEnergy[0]} dB`);
    assert.ok(Math.max(...result.barEnergy) > -30);
  }
});

// Two tracks joined end to end at 120 and 128 BPM; and one arrangement
// whose second half runs 4 % faster, the step on a bar line inside its
// body with chords on both sides, which the tracker smooths into one tempo.
function joinedTracks() {
  const first = generateTrack({ bpm: 120, bars: 12, seed: 1, sampleRate: RATE, channels: 1 });
  const second = generateTrack({ bpm: 128, bars: 16, seed: 1, sampleRate: RATE, channels: 1 });
  const samples = new Float32Array(first.channels[0].length + second.channels[0].length);
  samples.set(first.channels[0]);
  samples.set(second.channels[0], first.channels[0].length);
  const changeAt = first.channels[0].length / RATE;
  return { samples, changeAt, bpm: [120, 128], truth: [...first.beats, ...second.beats.map((t) => t + changeAt)] };
}

function stepInBody() {
  // The step falls on the last bar before a break (chords and hats, no
  // kick), where the tracker loses it.
  const options = { bpm: 128, bars: 46, seed: 1, key: 'A minor', sampleRate: RATE, channels: 1 };
  const track = generateTempoStep(options, 23, 1.04);
  return { samples: track.channels[0], changeAt: track.changeSeconds, bpm: [128, 128 * 1.04], truth: track.beats };
}

test('a tempo change is reported where it happens, with the grid following it', async () => {
  for (const [name, make] of [['two tracks joined', joinedTracks], ['a step inside the body', stepInBody]]) {
    const { samples, changeAt, bpm, truth } = make();
    const result = await analyzeTrack({ channels: [samples], sampleRate: RATE });
    assert.equal(result.tempoChanges.length, 1, `${name}: ${JSON.stringify(result.tempoChanges)}`);
    const [change] = result.tempoChanges;
    const beat = 60 / bpm[0];
    assert.ok(Math.abs(change.time - changeAt) < 4 * beat, `${name}: change at ${change.time}, truly ${changeAt}`);
    assert.ok(Math.abs(change.bpm - bpm[1]) < 0.1, `${name}: change to ${change.bpm}`);
    assert.ok(Math.abs(result.bpm - bpm[0]) < 0.1 || Math.abs(result.bpm - bpm[1]) < 0.1, `${name}: ${result.bpm} BPM`);
    // Away from the change itself, every beat is on the grid.
    const away = truth.filter((t) => Math.abs(t - changeAt) > 4);
    assert.ok(worstOffset(result.beats, away) < 0.01, `${name}: a beat is ${worstOffset(result.beats, away)} s off`);
  }
});

test('silence, noise and a one-second track give clear, empty results', async () => {
  const seconds = 10;
  const silence = await analyzeTrack({ channels: [new Float32Array(seconds * RATE)], sampleRate: RATE });
  assert.deepEqual(
    { bpm: silence.bpm, beats: silence.beats, downbeats: silence.downbeats, key: silence.key, loudness: silence.loudnessLufs },
    { bpm: 0, beats: [], downbeats: [], key: null, loudness: -70 },
  );
  assert.deepEqual(silence.cues, { mixIn: 0, mixOut: seconds });
  assert.deepEqual(silence.confidence, { tempo: 0, beats: 0, downbeats: 0, key: 0 });

  let state = 12345;
  const noise = new Float32Array(seconds * RATE).map(() => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return (state / 2 ** 32 - 0.5) * 0.5;
  });
  const noisy = await analyzeTrack({ channels: [noise], sampleRate: RATE });
  assert.ok(Number.isFinite(noisy.bpm) && Number.isFinite(noisy.loudnessLufs));
  assert.ok(noisy.loudnessLufs > -20 && noisy.loudnessLufs < 0, `${noisy.loudnessLufs} LUFS`);

  const short = generateTrack({ bpm: 120, bars: 1, seed: 1, sampleRate: RATE, channels: 1 });
  const second = await analyzeTrack({ channels: [short.channels[0].subarray(0, RATE)], sampleRate: RATE });
  assert.equal(second.bpm, 0);
  assert.deepEqual(second.cues, { mixIn: 0, mixOut: 1 });
});

test('the beats confidence sets pulseless audio apart from music, drums or none', async () => {
  const { hasUsableBeat } = require('../../lib/analysis');
  const seconds = 20;
  const frames = seconds * RATE;
  let state = 99;
  const random = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 2 ** 32 - 0.5;
  };
  let brown = 0;
  const drumless = generateTrack({ bpm: 124, seconds, seed: 3, sampleRate: RATE, channels: 1, drumlessBars: [0, 8] });
  const cases = [
    ['white noise', new Float32Array(frames).map(() => 0.5 * random()), false],
    ['brown noise', new Float32Array(frames).map(() => (brown = 0.995 * brown + 0.05 * random())), false],
    ['DC', new Float32Array(frames).fill(0.5), false],
    ['a 440 Hz sine', new Float32Array(frames).map((_, i) => 0.3 * Math.sin((2 * Math.PI * 440 * i) / RATE)), false],
    ['music, drums out for most bars', drumless.channels[0], true],
  ];
  for (const [label, samples, pulse] of cases) {
    const result = await analyzeTrack({ channels: [samples], sampleRate: RATE });
    // A result either way: the caller decides what confidence it needs.
    assert.ok(result.bpm > 0 || !pulse, `${label}: ${result.bpm} BPM`);
    const { beats, tempo } = result.confidence;
    assert.equal(hasUsableBeat(result.confidence), pulse, `${label}: beats confidence ${beats}, tempo confidence ${tempo}`);
  }
});

test('hostile samples and rates: silence for NaN, finite numbers for huge values, 1000 Hz accepted', async () => {
  const nan = await analyzeTrack({ channels: [new Float32Array(4000).fill(NaN)], sampleRate: 1000 });
  assert.equal(nan.bpm, 0);
  assert.equal(nan.loudnessLufs, -70);

  const track = generateTrack({ bpm: 124, seconds: 20, seed: 2, sampleRate: 8000, channels: 1 });
  const huge = track.channels[0].map((x, i) => (i % 1000 === 0 ? Infinity : x * 1e30));
  const loud = await analyzeTrack({ channels: [huge], sampleRate: 8000 });
  assert.ok(Math.abs(loud.bpm / 124 - 1) < 1e-3, `${loud.bpm} BPM`);
  assert.ok(JSON.stringify(loud).length > 0);
  for (const value of [loud.loudnessLufs, ...loud.barEnergy]) assert.ok(Number.isFinite(value));

  const low = await analyzeTrack({ channels: [new Float32Array(8000).fill(0.1)], sampleRate: 1000 });
  assert.equal(typeof low.bpm, 'number');
});

test('bad arguments are refused synchronously with clear messages', () => {
  const ok = new Float32Array(1000);
  const cases = [
    [undefined, undefined, 'analyzeTrack expects a source object'],
    [{ channels: [ok] }, undefined, 'source.sampleRate must be a number'],
    [{ channels: [ok], sampleRate: 999 }, undefined, 'source.sampleRate 999 is outside 1000 to 384000 Hz'],
    [{ channels: [ok], sampleRate: 1e9 }, undefined, 'source.sampleRate 1000000000 is outside 1000 to 384000 Hz'],
    [{ channels: [ok], sampleRate: NaN }, undefined, 'source.sampleRate NaN is outside 1000 to 384000 Hz'],
    [{ channels: ok, sampleRate: 8000 }, undefined, 'source.channels must be an array of Float32Array'],
    [{ channels: [], sampleRate: 8000 }, undefined, 'source has no channels'],
    [{ channels: [new Float64Array(10)], sampleRate: 8000 }, undefined, 'source.channels[0] is not a Float32Array'],
    [{ channels: [ok, [1, 2]], sampleRate: 8000 }, undefined, 'source.channels[1] is not a Float32Array'],
    [{ channels: [ok, new Float32Array(999)], sampleRate: 8000 }, undefined, 'source channels differ in length'],
    [{ channels: [new Float32Array(0)], sampleRate: 8000 }, undefined, 'source is empty'],
    [{ channels: [new Float32Array(1_200_001)], sampleRate: 1000 }, undefined, 'source is 1200.0s long, beyond the 1200s analyzeTrack takes'],
    [{ channels: [ok], sampleRate: 8000 }, null, 'options must be an object'],
    [{ channels: [ok], sampleRate: 8000 }, { beatsPerBar: 1 }, 'options.beatsPerBar must be a whole number from 2 to 12'],
    [{ channels: [ok], sampleRate: 8000 }, { beatsPerBar: 3.5 }, 'options.beatsPerBar must be a whole number from 2 to 12'],
  ];
  for (const [source, options, message] of cases) {
    assert.throws(() => analyzeTrack(source, options), { message, code: 'InvalidArg' }, message);
  }
});

test('calls in parallel agree with calls one at a time, and callers may reuse their arrays at once', async () => {
  const tracks = ['A minor', 'C minor', 'A minor', 'C minor'].map((key, i) =>
    generateTrack({ bpm: 120 + i, key, seconds: 20, seed: i + 1, sampleRate: 8000, channels: 1 }),
  );
  const alone = [];
  for (const track of tracks) alone.push(await analyzeTrack({ channels: track.channels, sampleRate: 8000 }));
  const copies = tracks.map((track) => [Float32Array.from(track.channels[0])]);
  const pending = copies.map((channels) => analyzeTrack({ channels, sampleRate: 8000 }));
  for (const channels of copies) channels[0].fill(0);
  assert.deepEqual(await Promise.all(pending), alone);
});

test('the result plugs straight into renderTransition', async () => {
  const a = generateTrack({ bpm: 124, key: 'A minor', seconds: 40, seed: 1, sampleRate: 8000 });
  const b = generateTrack({ bpm: 126, key: 'C minor', seconds: 40, seed: 2, sampleRate: 8000 });
  const [ga, gb] = await Promise.all([a, b].map((t) => analyzeTrack({ channels: t.channels, sampleRate: 8000 })));
  const result = await renderTransition(
    { channels: a.channels, sampleRate: 8000, bpm: ga.bpm, beats: ga.beats, downbeats: ga.downbeats },
    { channels: b.channels, sampleRate: 8000, bpm: gb.bpm, beats: gb.beats, downbeats: gb.downbeats },
    {},
  );
  assert.equal(result.rejected, '');
  assert.equal(result.rendered, true);
  // The transition starts on one of the outgoing track's downbeats.
  assert.ok(Math.abs(nearestOffset(a.downbeats, result.outgoingStart)) < 0.005);
});

test('a worker thread gets the same analysis as the main thread', async () => {
  const { Worker } = require('node:worker_threads');
  const options = { bpm: 126, key: 'A minor', seconds: 15, seed: 5, sampleRate: 8000, channels: 1 };
  const source = `
    const { parentPort, workerData } = require('node:worker_threads');
    const { analyzeTrack } = require(${JSON.stringify(require.resolve('../..'))});
    const { generateTrack } = require(${JSON.stringify(require.resolve('../../lib/generator'))});
    const track = generateTrack(workerData);
    analyzeTrack({ channels: track.channels, sampleRate: track.sampleRate }).then((result) => parentPort.postMessage(result));
  `;
  const inWorker = await new Promise((resolve, reject) => {
    const worker = new Worker(source, { eval: true, workerData: options });
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  const track = generateTrack(options);
  assert.deepEqual(inWorker, await analyzeTrack({ channels: track.channels, sampleRate: track.sampleRate }));
});
