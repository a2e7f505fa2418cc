'use strict';

// The sound renderTransition hands back, measured: how each track's level
// moves through the overlap for the strategy the engine chose, where each
// track enters the overlap, and the peak ceiling. Tracks are short mono
// tones or seeded noise at 1000 Hz; a tone's level is read by projecting
// the overlap onto that tone over a tenth of a second (a whole number of
// periods of every tone used, so the other track's tone drops out).

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { track } = require('./fixtures');
const { createRandom } = require('../../lib/random');

const { renderTransition, limits } = require(path.join(__dirname, '..', '..'));

const RATE = 1000;
const LEVEL_WINDOW_FRAMES = 100;

function toneTrack(hz, amplitude, { bpm = 120, seconds = 40 } = {}) {
  return track({ channelCount: 1, rate: RATE, seconds, bpm, sample: (f) => amplitude * Math.sin((2 * Math.PI * hz * f) / RATE) });
}

function noiseTrack(seed, { bpm = 120, seconds = 30 } = {}) {
  const random = createRandom(seed);
  const values = Array.from({ length: seconds * RATE }, () => 0.5 * (2 * random() - 1));
  return track({ channelCount: 1, rate: RATE, seconds, bpm, sample: (f) => values[f] });
}

/** Amplitude of the `hz` tone in `samples` around frame `centre`. */
function toneLevel(samples, centre, hz) {
  const start = Math.round(centre - LEVEL_WINDOW_FRAMES / 2);
  let re = 0;
  let im = 0;
  for (let j = 0; j < LEVEL_WINDOW_FRAMES; j += 1) {
    const phase = (2 * Math.PI * hz * (start + j)) / RATE;
    re += samples[start + j] * Math.cos(phase);
    im += samples[start + j] * Math.sin(phase);
  }
  return (2 * Math.hypot(re, im)) / LEVEL_WINDOW_FRAMES;
}

const POSITIONS = [0.05, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.95];
const equalPowerOut = (t) => Math.cos((t * Math.PI) / 2);
const equalPowerIn = (t) => Math.sin((t * Math.PI) / 2);
const smoothStep = (t) => t * t * (3 - 2 * t);
const smoothStepOut = (t) => 1 - smoothStep(t);

const louderOut = (t) => equalPowerOut(t) * (1 + (0.35 / 0.5 - 1) * smoothStep(t));

// Each row: two tones [Hz, amplitude, BPM] chosen to lead the engine to one
// strategy, and the level each track should have at position t of the
// overlap (a share of its own amplitude), or 'cut' where that strategy's
// filter takes the tone away (a bass swap's high-pass at its closed end).
// Tones below the bass split swap their basses in the middle; bass into
// mids are too far apart for a plain crossfade; a louder outgoing track
// (3 dB) glides down to the incoming track's loudness while it fades out,
// and the quieter one is never raised.
const LEVEL_CASES = [
  ['two mid-band tones at one tempo', [300, 0.5], [330, 0.5], 'beatmatched crossfade', equalPowerOut, equalPowerIn],
  ['tempos too far apart to match', [300, 0.5, 120], [330, 0.5, 160], 'equal-power crossfade', equalPowerOut, equalPowerIn],
  ['two bass tones', [60, 0.5], [80, 0.5], 'bass swap', (t) => (t >= 0.55 ? 'cut' : equalPowerOut(t)), (t) => (t <= 0.45 ? 'cut' : equalPowerIn(t))],
  ['a bass tone into a mid-band tone', [60, 0.5], [300, 0.5], 'filtered blend', smoothStepOut, equalPowerIn],
  ['a louder outgoing tone', [300, 0.5], [330, 0.35], 'beatmatched crossfade', louderOut, equalPowerIn],
];

test('each track fades through the overlap as the chosen strategy shapes it', async () => {
  for (const [name, [outHz, outAmplitude, outBpm], [inHz, inAmplitude, inBpm], strategy, outgoingLevel, incomingLevel] of LEVEL_CASES) {
    const result = await renderTransition(toneTrack(outHz, outAmplitude, { bpm: outBpm }), toneTrack(inHz, inAmplitude, { bpm: inBpm }), {});
    assert.equal(result.rendered, true, `${name}: ${result.rejected}`);
    assert.equal(result.strategy, strategy, name);
    const overlap = result.channels[0];
    const last = overlap.length - 1;
    for (const t of POSITIONS) {
      for (const [role, hz, amplitude, expectedAt] of [
        ['outgoing', outHz, outAmplitude, outgoingLevel],
        ['incoming', inHz, inAmplitude, incomingLevel],
      ]) {
        const level = toneLevel(overlap, t * last, hz) / amplitude;
        const expected = expectedAt(t);
        const where = `${name}: ${role} level at ${t} of the overlap is ${level.toFixed(3)}`;
        if (expected === 'cut') {
          // The tone is filtered out, whatever its fade would let through.
          const open = role === 'outgoing' ? equalPowerOut(t) : equalPowerIn(t);
          assert.ok(level < 0.3 * open, `${where}, not cut below ${(0.3 * open).toFixed(3)}`);
        } else {
          assert.ok(Math.abs(level - expected) < 0.02, `${where}, expected ${expected.toFixed(3)}`);
        }
      }
    }
  }
});

test('the louder track is trimmed by what each track plays in the overlap, not by what follows it', async () => {
  // The outgoing track is sped up by 120/112; the incoming one plays at its
  // own tempo from 0 s for 16 beats (8 s), then turns 9 dB louder. Read over
  // its 8 s it is 3 dB below the outgoing track, which glides down to it; a
  // reading that ran on past the overlap would hear the louder part.
  const outgoing = toneTrack(300, 0.5, { bpm: 112 });
  const incoming = track({ channelCount: 1, rate: RATE, seconds: 40, bpm: 120, sample: (f) => (f < 8 * RATE ? 0.35 : 1) * Math.sin((2 * Math.PI * 330 * f) / RATE) });
  const result = await renderTransition(outgoing, incoming, { incoming: { startEarliest: 0, startLatest: 0 }, beatLengths: [16] });
  assert.equal(result.rendered, true, result.rejected);
  assert.equal(result.incomingStart, 0);
  assert.equal(result.duration, 8);
  assert.ok(result.outgoingTempoRatio > 1.05, `outgoing ratio ${result.outgoingTempoRatio}`);
  const overlap = result.channels[0];
  const last = overlap.length - 1;
  for (const t of POSITIONS) {
    const level = toneLevel(overlap, t * last, 300) / 0.5;
    assert.ok(Math.abs(level - louderOut(t)) < 0.02, `outgoing level at ${t} is ${level.toFixed(3)}, expected ${louderOut(t).toFixed(3)}`);
  }
});

/** The frame of `source` that frame 0 of `overlap` was taken from, judged on overlap frames [from, end): the lag of the highest normalised correlation. */
function sourceFrameAtOverlapStart(overlap, from, source) {
  let overlapEnergy = 0;
  for (let j = from; j < overlap.length; j += 1) overlapEnergy += overlap[j] * overlap[j];
  let best = { lag: -1, correlation: -Infinity };
  for (let lag = 0; lag + overlap.length <= source.length; lag += 1) {
    let product = 0;
    let sourceEnergy = 0;
    for (let j = from; j < overlap.length; j += 1) {
      product += overlap[j] * source[lag + j];
      sourceEnergy += source[lag + j] * source[lag + j];
    }
    const correlation = product / Math.sqrt(overlapEnergy * sourceEnergy);
    if (correlation > best.correlation) best = { lag, correlation };
  }
  return best;
}

test('each track enters the overlap at the point of it the plan names', async () => {
  // Seeded noise, so that only one alignment of a track matches. The start
  // window keeps the incoming start away from 0, where a fault that ignored
  // it would go unseen; at 116 BPM the outgoing track is stretched, at 120
  // it is not.
  const incoming = noiseTrack(2);
  const options = { incoming: { startEarliest: 6, startLatest: 10 } };
  for (const outgoingBpm of [116, 120]) {
    const outgoing = noiseTrack(1, { bpm: outgoingBpm });
    const result = await renderTransition(outgoing, incoming, options);
    assert.equal(result.rendered, true, result.rejected);
    assert.ok(result.incomingStart >= 6 && result.incomingStart <= 10, `incoming start ${result.incomingStart}`);
    const overlap = result.channels[0];
    const frames = overlap.length;
    // The incoming track is played at its own tempo; judged where it
    // dominates, the last 40 % of the overlap.
    const entry = sourceFrameAtOverlapStart(overlap, Math.round(0.6 * frames), incoming.channels[0]);
    assert.equal(entry.lag, Math.round(result.incomingStart * RATE), `incoming at ${outgoingBpm} BPM out (correlation ${entry.correlation.toFixed(2)})`);
    assert.ok(entry.correlation > 0.8, `incoming correlation ${entry.correlation}`);
    if (result.outgoingTempoRatio === 1) {
      const head = overlap.subarray(0, Math.round(0.4 * frames));
      const exit = sourceFrameAtOverlapStart(head, 0, outgoing.channels[0]);
      assert.equal(exit.lag, Math.round(result.outgoingStart * RATE), `outgoing (correlation ${exit.correlation.toFixed(2)})`);
      assert.ok(exit.correlation > 0.8, `outgoing correlation ${exit.correlation}`);
    } else {
      assert.ok(Math.abs(result.outgoingTempoRatio - 120 / outgoingBpm) < 1e-6, `ratio ${result.outgoingTempoRatio}`);
    }
  }
});

test('a crossfade is the two tracks under their fades, lowered as a whole to the peak ceiling when it would pass it', async () => {
  const ceiling = 10 ** (limits.peakCeilingDb / 20);
  // Tones at 0.5 stay under the ceiling; at 0.99 their sum passes it.
  for (const amplitude of [0.5, 0.99]) {
    const outgoing = toneTrack(300, amplitude);
    const incoming = toneTrack(330, amplitude);
    const result = await renderTransition(outgoing, incoming, {});
    assert.equal(result.strategy, 'beatmatched crossfade');
    const overlap = result.channels[0];
    const last = overlap.length - 1;
    const outStart = Math.round(result.outgoingStart * RATE);
    const inStart = Math.round(result.incomingStart * RATE);
    const unscaled = Float64Array.from(overlap, (_, i) => {
      const t = i / last;
      return outgoing.channels[0][outStart + i] * equalPowerOut(t) + incoming.channels[0][inStart + i] * equalPowerIn(t);
    });
    const unscaledPeak = unscaled.reduce((peak, x) => Math.max(peak, Math.abs(x)), 0);
    const scale = unscaledPeak > ceiling ? ceiling / unscaledPeak : 1;
    assert.equal(scale < 1, amplitude > 0.9, `peak ${unscaledPeak} against the ceiling ${ceiling}`);
    let peak = 0;
    for (let i = 0; i <= last; i += 1) {
      const expected = unscaled[i] * scale;
      if (Math.abs(overlap[i] - expected) > 1e-4) assert.fail(`amplitude ${amplitude}: frame ${i} is ${overlap[i]}, expected ${expected}`);
      peak = Math.max(peak, Math.abs(overlap[i]));
    }
    // Float rounding may put the loudest sample a hair above the ceiling's gain, never a step.
    assert.ok(peak <= ceiling * (1 + 1e-6), `peak ${peak} above the ceiling ${ceiling}`);
    if (scale < 1) assert.ok(Math.abs(peak - ceiling) < 1e-6, `peak ${peak} is not at the ceiling ${ceiling}`);
  }
});
