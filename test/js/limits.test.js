'use strict';

// The `limits` export: its values, its immutability, and each number checked
// against the behaviour it names on small tracks at 1000 Hz.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { track } = require('./fixtures.js');

const { limits, renderTransition } = require(path.join(__dirname, '..', '..'));

const mono = (options) => track({ channelCount: 1, ...options });
// A grid whose beats (every half second, a downbeat on every fourth) lie in
// [from, to] seconds only.
function gridBetween(source, from, to) {
  const beats = source.beats.filter((t) => t >= from && t <= to);
  const downbeats = source.downbeats.filter((t) => t >= from && t <= to);
  return { ...source, beats, downbeats };
}

test('limits holds the engine defaults, frozen, in a fixed order', () => {
  assert.deepEqual(Object.entries(limits), [
    ['maxTrackSeconds', 90],
    ['minSampleRate', 1000],
    ['maxChannels', 64],
    ['minOverlapSeconds', 1.5],
    ['maxOverlapSeconds', 16],
    ['outgoingSearchSeconds', 45],
    ['incomingSearchSeconds', 45],
    ['outgoingTailMarginSeconds', 0.25],
    ['maxTempoRatioDeviation', 0.12],
    ['peakCeilingDb', -0.5],
    ['lowSplitHz', 200],
    ['highSplitHz', 2000],
    ['defaultBeatLengths', [4, 8, 16, 32]],
    ['filterSweeps', {
      bassSwap: { from: 0.45, to: 0.55 },
      blendHighpass: { from: 0, to: 0.6 },
      blendLowpass: { from: 0.3, to: 1 },
    }],
  ]);
  assert.ok(Object.isFrozen(limits));
  assert.ok(Object.isFrozen(limits.filterSweeps) && Object.isFrozen(limits.filterSweeps.bassSwap));
  assert.ok(Object.isFrozen(limits.defaultBeatLengths));
  assert.equal(Object.getPrototypeOf(limits), Object.prototype);
  assert.throws(() => { 'use strict'; limits.maxTrackSeconds = 1; }, TypeError);
});

test('tracks up to maxTrackSeconds and down to minSampleRate are accepted, past them refused', async () => {
  const longest = mono({ seconds: limits.maxTrackSeconds });
  assert.equal(typeof (await renderTransition(longest, mono(), {})).rendered, 'boolean');
  assert.throws(() => renderTransition(mono({ seconds: limits.maxTrackSeconds + 1 }), mono(), {}),
    { message: `outgoing PCM is ${(limits.maxTrackSeconds + 1).toFixed(1)}s, beyond the ${limits.maxTrackSeconds}s an overlap slice should ever be` });

  await renderTransition(mono({ rate: limits.minSampleRate }), mono(), {});
  assert.throws(() => renderTransition(mono(), mono({ rate: limits.minSampleRate - 1 }), {}),
    { message: `incoming sample rate ${limits.minSampleRate - 1} is not usable` });
});

test('maxChannels channels render, one more is refused before the samples are copied', async () => {
  const widest = await renderTransition(track({ channelCount: limits.maxChannels }),
    track({ channelCount: limits.maxChannels }), {});
  assert.equal(widest.rendered, true, widest.rejected);
  assert.equal(widest.channels.length, limits.maxChannels);
  assert.throws(() => renderTransition(mono(), track({ channelCount: limits.maxChannels + 1 }), {}), {
    code: 'InvalidArg',
    message: `incoming PCM has ${limits.maxChannels + 1} channels, beyond the ${limits.maxChannels} a render can have`,
  });
});

test('one small array given as 2000 channels is refused at once, without copying it 2000 times', () => {
  // 80 kB shown 2000 times: copying it would take 160 MB per track.
  const channel = new Float32Array(20000).fill(0.1);
  const wide = { ...mono({ seconds: 20 }), channels: Array(2000).fill(channel) };
  const before = process.memoryUsage().rss;
  assert.throws(() => renderTransition(wide, wide, {}),
    { message: `outgoing PCM has 2000 channels, beyond the ${limits.maxChannels} a render can have` });
  const grown = process.memoryUsage().rss - before;
  assert.ok(grown < 64 * 1024 * 1024, `resident set grew by ${(grown / 1048576).toFixed(0)} MB`);
  // The checks on every track's PCM come first, as always.
  const ragged = { ...wide, channels: [...wide.channels, new Float32Array(10)] };
  assert.throws(() => renderTransition(ragged, mono(), {}), { message: 'outgoing PCM channels have differing lengths' });
  assert.throws(() => renderTransition({ ...wide, sampleRate: 999 }, mono(), {}),
    { message: 'outgoing sample rate 999 is not usable' });
});

test('overlaps stay between minOverlapSeconds and maxOverlapSeconds', async (t) => {
  // One beat length at a time: 32 beats at 120 BPM is exactly the longest
  // overlap, at 100 BPM past it; 4 beats at 160 BPM is exactly the shortest,
  // at 200 BPM below it.
  const cases = [
    [120, 32, limits.maxOverlapSeconds],
    [100, 32, null],
    [160, 4, limits.minOverlapSeconds],
    [200, 4, null],
  ];
  for (const [bpm, beats, duration] of cases) {
    await t.test(`${beats} beats at ${bpm} BPM`, async () => {
      const source = mono({ seconds: 40, bpm });
      const result = await renderTransition(source, source, { beatLengths: [beats] });
      if (duration === null) {
        assert.equal(result.rendered, false);
        assert.match(result.rejected, /^no viable transition found/);
      } else {
        assert.equal(result.rendered, true, result.rejected);
        assert.equal(result.duration, duration);
      }
    });
  }
});

test('defaultBeatLengths are the only lengths tried', async () => {
  const source = mono({ seconds: 30 });
  const plain = await renderTransition(source, source, {});
  assert.ok(limits.defaultBeatLengths.includes(plain.beats), `${plain.beats}`);
  const other = await renderTransition(source, source, { beatLengths: [limits.defaultBeatLengths[0] + 1] });
  assert.equal(other.rendered, false);
  assert.match(other.rejected, /^no viable transition found/);
});

test('the search windows and the tail margin bound where the tracks meet', async () => {
  const seconds = 80;
  const outgoing = mono({ seconds });
  // No beat inside the outgoing window: the window's own start is the one
  // place left to begin.
  const early = await renderTransition(gridBetween(outgoing, 0, seconds - limits.outgoingSearchSeconds - 5), mono(), {});
  assert.equal(early.rendered, true, early.rejected);
  assert.equal(early.outgoingStart, seconds - limits.outgoingSearchSeconds);

  const late = await renderTransition(outgoing, mono(), {});
  assert.ok(late.outgoingResume <= seconds - limits.outgoingTailMarginSeconds, `${late.outgoingResume}`);

  // Beats just inside the incoming window are entered there; beats only past
  // it leave the start of the track.
  const incoming = mono({ seconds });
  const inside = await renderTransition(mono({ seconds: 20 }),
    gridBetween(incoming, limits.incomingSearchSeconds - 4, seconds), {});
  assert.ok(inside.incomingStart >= limits.incomingSearchSeconds - 4 && inside.incomingStart <= limits.incomingSearchSeconds,
    `${inside.incomingStart}`);
  const past = await renderTransition(mono({ seconds: 20 }),
    gridBetween(incoming, limits.incomingSearchSeconds + 1, seconds), {});
  assert.equal(past.incomingStart, 0);
});

test('tempos within maxTempoRatioDeviation are matched, beyond it left alone', async () => {
  const outgoing = mono({ seconds: 20, bpm: 120 });
  const within = await renderTransition(outgoing, mono({ seconds: 20, bpm: 120 * (1 + limits.maxTempoRatioDeviation - 0.01) }), {});
  assert.equal(within.rendered, true, within.rejected);
  assert.ok(within.outgoingTempoRatio > 1 + limits.maxTempoRatioDeviation - 0.02, `${within.outgoingTempoRatio}`);
  const beyond = await renderTransition(outgoing, mono({ seconds: 20, bpm: 120 * (1 + limits.maxTempoRatioDeviation + 0.01) }), {});
  assert.equal(beyond.rendered, true, beyond.rejected);
  assert.equal(beyond.outgoingTempoRatio, 1);
  assert.equal(beyond.incomingTempoRatio, 1);
});

test('a loud overlap peaks at peakCeilingDb', async () => {
  const loud = mono({ seconds: 12, sample: (f) => (Math.sin(f / 5) >= 0 ? 0.99 : -0.99) });
  const result = await renderTransition(loud, loud, {});
  assert.equal(result.rendered, true, result.rejected);
  const peak = result.channels[0].reduce((m, x) => Math.max(m, Math.abs(x)), 0);
  const peakDb = 20 * Math.log10(peak);
  assert.ok(peakDb <= limits.peakCeilingDb + 1e-5 && peakDb > limits.peakCeilingDb - 0.01, `${peakDb}`);
});
