'use strict';

// Seamless joins: the mix stitched from the outgoing track, the rendered
// overlap and the incoming track neither steps in level nor clicks at either
// join, where the plain concatenation does both on loud material.

const test = require('node:test');
const assert = require('node:assert/strict');
const { generateTrack } = require('../../lib/generator');
const { regularGrid } = require('../../lib/grid');
const { mapChannels, resampleRange } = require('../../lib/audio');
const { planJoins, shapeOutgoing, shapeIncoming, shapeOverlap, fitRamps, stitch, joinPieces } = require('../../lib/stitch');
const { measureJoin } = require('../../lib/join-metrics');


const RATE = 8000;
const LEVEL_TARGET_DB = 0.5;
const STEP_TARGET = 1.5;

// A loud master: the generated groove pushed into a soft clipper and back up
// to a peak just under full scale, so that the sum of two tracks in the
// overlap trips the engine's peak ceiling.
function loudGroove(options) {
  const track = generateTrack({ sampleRate: RATE, seconds: 90, ...options });
  const drive = 2;
  for (const channel of track.channels) {
    for (let i = 0; i < channel.length; i += 1) channel[i] = Math.tanh(drive * channel[i]) / Math.tanh(drive);
  }
  return track;
}

// A sustained bass tone: its sample steps are small everywhere, so any
// break in the waveform at a join stands out as a click.
function bassTone(hz, bpm) {
  const seconds = 60;
  const frames = seconds * RATE;
  const channel = new Float32Array(frames);
  for (let i = 0; i < frames; i += 1) channel[i] = 0.98 * Math.sin((2 * Math.PI * hz * i) / RATE);
  return { channels: [channel, channel.slice()], sampleRate: RATE, ...regularGrid({ bpm, duration: seconds }) };
}

// Both joins of a mix made of [head, overlap, tail], each against its
// unprocessed source at the render's rate and channel count.
async function measureMix(parts, joins, outgoing, incoming) {
  const rate = joins.sampleRate;
  const atRate = async (track) =>
    mapChannels(await resampleRange(track.channels, track.sampleRate, rate, 0, track.channels[0].length), joins.channels);
  const mix = joinPieces(...parts);
  const first = parts[0][0].length;
  const second = first + parts[1][0].length;
  return {
    start: measureJoin({ mix, joinFrame: first, source: await atRate(outgoing), sourceFrame: first, sampleRate: rate }),
    end: measureJoin({
      mix,
      joinFrame: second,
      source: await atRate(incoming),
      sourceFrame: Math.round((joins.end.frame * rate) / incoming.sampleRate),
      sampleRate: rate,
    }),
  };
}

async function naiveParts(outgoing, incoming, result, joins) {
  const rate = joins.sampleRate;
  const convert = async (track, start, end) =>
    mapChannels(await resampleRange(track.channels, track.sampleRate, rate, start, end), joins.channels);
  return [await convert(outgoing, 0, joins.start.frame), result.channels, await convert(incoming, joins.end.frame, incoming.channels[0].length)];
}

function describe(join) {
  return `level ${join.levelErrorDb.toFixed(2)} dB off the source's change, step ratio ${join.stepRatio.toFixed(2)}`;
}

const renders = new Map();
async function render(name, makePair) {
  if (!renders.has(name)) {
    const { renderTransition } = require('../..');
    const [outgoing, incoming] = makePair();
    const result = await renderTransition(outgoing, incoming, {});
    assert.equal(result.rendered, true, result.rejected);
    renders.set(name, { outgoing, incoming, result });
  }
  return renders.get(name);
}

const CASES = [
  {
    name: 'a loud groove into a faster one (outgoing stretched)',
    pair: () => [loudGroove({ bpm: 124, seed: 1 }), loudGroove({ bpm: 130, seed: 2, key: 'C major' })],
    stretched: { start: true, end: false },
    naiveFails: { level: ['start'] },
  },
  {
    name: 'a loud groove into a mono one at the same tempo (nothing stretched)',
    pair: () => [loudGroove({ bpm: 128, seed: 3 }), loudGroove({ bpm: 128, seed: 4, channels: 1 })],
    stretched: { start: false, end: false },
    naiveFails: { level: ['start', 'end'] },
  },
  {
    name: 'bass tones (outgoing stretched)',
    pair: () => [bassTone(41, 124), bassTone(49, 130)],
    stretched: { start: true, end: false },
    naiveFails: { level: ['start'], step: ['start', 'end'] },
  },
];

for (const { name, pair, stretched, naiveFails } of CASES) {
  test(`stitched joins meet the targets where the plain concatenation does not: ${name}`, async () => {
    const { outgoing, incoming, result } = await render(name, pair);
    const { head, overlap, tail, joins } = await stitch(outgoing, incoming, result);
    assert.equal(joins.start.stretched, stretched.start);
    assert.equal(joins.end.stretched, stretched.end);
    // The fixture is loud enough for the ceiling to have lowered the overlap.
    assert.ok(joins.start.gain < 0.95 && joins.end.gain < 0.98, `edge gains ${joins.start.gain}, ${joins.end.gain}`);

    const seamless = await measureMix([head, overlap, tail], joins, outgoing, incoming);
    const naive = await measureMix(await naiveParts(outgoing, incoming, result, joins), joins, outgoing, incoming);
    for (const edge of ['start', 'end']) {
      const join = seamless[edge];
      assert.ok(Math.abs(join.levelErrorDb) <= LEVEL_TARGET_DB, `${edge} join: ${describe(join)}`);
      assert.ok(join.stepRatio <= STEP_TARGET, `${edge} join: ${describe(join)}`);
    }
    for (const edge of naiveFails.level) {
      assert.ok(Math.abs(naive[edge].levelErrorDb) > 1, `naive ${edge} join: ${describe(naive[edge])}`);
    }
    for (const edge of naiveFails.step || []) {
      assert.ok(naive[edge].stepRatio > STEP_TARGET, `naive ${edge} join: ${describe(naive[edge])}`);
    }
    // The overlap is the engine's everywhere but at its outer edges: the
    // crossfades, a stretched edge's settling stretch, and the glide of a
    // low band the render dropped.
    const reach = (edge) => Math.max(edge.crossfadeFrames, edge.settleFrames, edge.lowBand ? edge.lowBand[0].length : 0);
    const inner = [reach(joins.start), joins.frames - reach(joins.end)];
    for (let c = 0; c < overlap.length; c += 1) {
      assert.deepEqual(overlap[c].subarray(...inner), result.channels[c].subarray(...inner));
    }
    // Away from the ramps the tracks pass through untouched.
    const rampFrames = Math.ceil(joins.rampSeconds * RATE);
    assert.deepEqual(head[0].subarray(0, joins.start.frame - rampFrames), outgoing.channels[0].subarray(0, joins.start.frame - rampFrames));
    assert.deepEqual(tail[0].subarray(rampFrames + 1), mapChannels(incoming.channels, joins.channels)[0].subarray(joins.end.frame + rampFrames + 1));
  });
}

test('shaping piece by piece, at any rate, gives the whole-piece result', async () => {
  const { outgoing, incoming, result } = await render(CASES[0].name, CASES[0].pair);
  const joins = await planJoins(outgoing, incoming, result, { rampSeconds: 0.5 });
  const whole = shapeOutgoing(joins, outgoing.channels, RATE, 0);
  const cuts = [0, 1000, joins.start.frame - 2345, joins.start.frame - 7, joins.start.frame];
  const pieces = cuts.slice(1).map((end, index) =>
    shapeOutgoing(joins, outgoing.channels.map((channel) => channel.subarray(cuts[index], end)), RATE, cuts[index]),
  );
  assert.deepEqual(joinPieces(...pieces)[1], whole[1].subarray(0, joins.start.frame));
  const tailWhole = shapeIncoming(joins, incoming.channels, RATE, 0);
  const tailPieces = [0, joins.end.frame + 100, joins.end.frame + 3001, incoming.channels[0].length];
  const shapedTail = tailPieces.slice(1).map((end, index) =>
    shapeIncoming(joins, incoming.channels.map((channel) => channel.subarray(tailPieces[index], end)), RATE, tailPieces[index]),
  );
  assert.deepEqual(joinPieces(...shapedTail)[0], tailWhole[0]);
  assert.equal(tailWhole[0][0], incoming.channels[0][0] * joins.end.gain, 'before the resume point the end gain holds');

  // A mix written at twice the render's rate sees the same ramp in seconds.
  const fast = mapChannels(await resampleRange(outgoing.channels, RATE, 2 * RATE, 0, joins.start.frame), 2);
  const shaped = shapeOutgoing(joins, fast, 2 * RATE, 0);
  const last = fast[0].length - 1;
  const gainAt = (i) => shaped[0][i] / fast[0][i];
  assert.ok(Math.abs(gainAt(last) - joins.start.gain) < 1e-3, `gain at the join ${gainAt(last)}`);
  const before = last - Math.ceil(0.5 * 2 * RATE) - 10;
  assert.equal(shaped[0][before], fast[0][before]);
});

test('tracks at another rate than the render read the same edge gains', async () => {
  const { outgoing, incoming, result } = await render(CASES[2].name, CASES[2].pair);
  const joins = await planJoins(outgoing, incoming, result);
  const up = async (track) => ({
    channels: await resampleRange(track.channels, RATE, 2 * RATE, 0, track.channels[0].length),
    sampleRate: 2 * RATE,
  });
  const [fastOutgoing, fastIncoming] = [await up(outgoing), await up(incoming)];
  const moved = await planJoins(fastOutgoing, fastIncoming, result);
  // The cut frames are rounded at each rate: one frame either way.
  assert.ok(Math.abs(moved.start.frame - 2 * joins.start.frame) <= 1);
  assert.ok(Math.abs(moved.end.frame - 2 * joins.end.frame) <= 1);
  for (const edge of ['start', 'end']) {
    const db = 20 * Math.log10(moved[edge].gain / joins[edge].gain);
    assert.ok(Math.abs(db) < 0.05, `${edge} gain differs by ${db} dB`);
  }
  const overlap = await shapeOverlap(moved, result.channels, fastOutgoing, fastIncoming);
  const reference = await shapeOverlap(joins, result.channels, outgoing, incoming);
  // A join one frame later at twice the rate is half a frame later at the
  // render's rate: at most half the tone's largest step (0.038) apart.
  for (const frame of [0, 1, joins.frames - 2, joins.frames - 1]) {
    assert.ok(Math.abs(overlap[0][frame] - reference[0][frame]) < 0.02, `frame ${frame}`);
  }
});

test('quiet tracks the render left at unity pass through the joins unchanged', async () => {
  const quiet = (track) => ({ ...track, channels: track.channels.map((channel) => channel.map((x) => 0.2 * x)) });
  const { outgoing, incoming, result } = await render('quiet', () => [
    quiet(generateTrack({ sampleRate: RATE, seconds: 40, bpm: 126, seed: 5 })),
    quiet(generateTrack({ sampleRate: RATE, seconds: 40, bpm: 126, seed: 6 })),
  ]);
  const { head, tail, joins } = await stitch(outgoing, incoming, result);
  assert.deepEqual([joins.start.gain, joins.end.gain], [1, 1]);
  assert.deepEqual(head[0], outgoing.channels[0].subarray(0, joins.start.frame));
  assert.deepEqual(tail[1], incoming.channels[1].subarray(joins.end.frame));
});

test('a DC offset on the incoming track neither reads as a cut nor steps at the resume point', async () => {
  // Decoded masters can sit several tenths of full scale off zero; the
  // render's open high-pass drops that offset, the source after the join
  // keeps it. A sustained tone under the resume point: any step in level or
  // waveform there shows.
  const shifted = (offset) => () => {
    const tone = bassTone(49, 126);
    return [bassTone(41, 124), { ...tone, channels: tone.channels.map((channel) => channel.map((x) => 0.5 * x + offset)) }];
  };
  const reference = await render('no offset', shifted(0));
  const { outgoing, incoming, result } = await render('offset', shifted(0.41));
  const { head, overlap, tail, joins } = await stitch(outgoing, incoming, result);
  const without = await planJoins(reference.outgoing, reference.incoming, reference.result);
  const db = 20 * Math.log10(joins.end.gain / without.end.gain);
  assert.ok(Math.abs(db) < 0.2, `the offset moves the end gain by ${db.toFixed(2)} dB`);
  const measured = await measureMix([head, overlap, tail], joins, outgoing, incoming);
  assert.ok(Math.abs(measured.end.levelErrorDb) <= LEVEL_TARGET_DB && measured.end.stepRatio <= STEP_TARGET, describe(measured.end));
  // The render dropped the offset; the overlap brings it back over its last
  // second, so the incoming track continues as it is.
  assert.ok(joins.end.lowBand, 'the dropped offset is found');
  const glide = joins.end.lowBand[0].length;
  // Means over five cycles of the tone read its offset alone.
  const cycles = Math.round((5 * RATE) / 49);
  const mean = (channel, from) => channel.subarray(from, from + cycles).reduce((sum, x) => sum + x, 0) / cycles;
  const beforeGlide = mean(overlap[0], joins.frames - glide - cycles);
  assert.ok(Math.abs(beforeGlide) < 0.02, `the rendered overlap is ${beforeGlide} off zero`);
  const midGlide = mean(overlap[0], joins.frames - Math.round(glide / 2) - Math.round(cycles / 2));
  assert.ok(Math.abs(midGlide - 0.205 * joins.end.gain) < 0.03, `half way through the glide the offset is ${midGlide}`);
  const offset = 0.41 * joins.end.gain;
  assert.ok(Math.abs(mean(overlap[0], joins.frames - cycles) - offset) < 0.02, 'the overlap ends on the offset');
  assert.ok(Math.abs(mean(tail[0], 0) - offset) < 0.02, 'the incoming track continues with its offset');
});

test('a track short between two overlaps fits both glides and keeps every frame', () => {
  // Hand-made joins: the previous overlap leaves the track at 10 s at half
  // gain, the next one takes it at 10.6 s at 0.7; both want a 1 s glide.
  const rate = 1000;
  const edge = (seconds, gain) => ({ frame: seconds * rate, sampleRate: rate, seconds, sourceRate: 1, stretched: false, gain, crossfadeFrames: 10, rampSeconds: 1, settleFrames: 0, windowFrames: 100, lowBand: null });
  const record = (start, end) => ({ sampleRate: rate, channels: 1, frames: 1000, rampSeconds: 1, start, end });
  const cameIn = record(edge(5, 1), edge(10, 0.5));
  const leaving = record(edge(10.6, 0.7), edge(20, 1));
  const piece = [new Float32Array(600).fill(1)];
  const shape = (inJoins, outJoins) => shapeOutgoing(outJoins, shapeIncoming(inJoins, piece, rate, 10 * rate), rate, 10 * rate)[0];
  const naive = shape(cameIn, leaving);
  assert.ok(naive[0] < 0.49, `without fitting, the next glide has already lowered the resume point to ${naive[0]}`);
  const [fittedIn, fittedOut] = fitRamps(cameIn, leaving);
  const fitted = shape(fittedIn, fittedOut);
  assert.equal(fitted.length, piece[0].length);
  assert.ok(Math.abs(fitted[0] - 0.5) < 1e-3 && Math.abs(fitted[599] - 0.7) < 2e-3, `${fitted[0]} .. ${fitted[599]}`);
  let largest = 0;
  for (let i = 1; i < fitted.length; i += 1) largest = Math.max(largest, Math.abs(fitted[i] - fitted[i - 1]));
  assert.ok(largest < 0.01, `largest gain step ${largest}`);
  assert.ok(Math.abs(fittedIn.end.rampSeconds + fittedOut.start.rampSeconds - 0.6) < 1e-9);
  assert.equal(fittedOut.end.rampSeconds, 1, 'the next track keeps its own glide');
  assert.deepEqual(fitRamps(cameIn, record(edge(13, 0.7), edge(20, 1))), [cameIn, record(edge(13, 0.7), edge(20, 1))]);
  assert.deepEqual(fitRamps(null, leaving), [null, leaving]);
});

test('malformed arguments are refused with a message that names them', async () => {
  const track = { channels: [new Float32Array(100)], sampleRate: RATE };
  const result = {
    rendered: true,
    channels: [new Float32Array(80)],
    sampleRate: RATE,
    duration: 0.01,
    outgoingStart: 0.001,
    outgoingResume: 0.011,
    incomingStart: 0,
    incomingResume: 0.01,
  };
  const cases = [
    [() => planJoins({ channels: [] , sampleRate: RATE }, track, result), /outgoing track needs a non-empty list of channels/],
    [() => planJoins(track, { channels: [new Float64Array(4)], sampleRate: RATE }, result), /incoming track channels must be Float32Arrays/],
    [() => planJoins(track, { channels: [new Float32Array(4), new Float32Array(3)], sampleRate: RATE }, result), /incoming track channels differ in length/],
    [() => planJoins({ ...track, sampleRate: 0 }, track, result), /outgoing track sample rate must be a positive whole number, got 0/],
    [() => planJoins(track, track, { ...result, rendered: false }), /the result must be a rendered transition/],
    [() => planJoins(track, track, { ...result, incomingResume: NaN }), /result\.incomingResume must be a finite number/],
    [() => planJoins(track, track, result, { rampSeconds: -1 }), /options\.rampSeconds must be a non-negative number of seconds, got -1/],
    [() => planJoins(track, track, result, { outgoingEndFrame: 101 }), /options\.outgoingEndFrame must be a whole frame from 0 to 100, got 101/],
    [async () => shapeOverlap(await planJoins(track, track, result), [new Float32Array(79)], track, track), /Float32Arrays of the 80 frames/],
    [async () => shapeOutgoing(await planJoins(track, track, result), [new Float32Array(4)], RATE, 0.5), /first frame must be a whole number/],
    [async () => joinPieces([new Float32Array(2)], [new Float32Array(2), new Float32Array(2)]), /the same number of channels/],
  ];
  for (const [call, message] of cases) await assert.rejects(call, (error) => error instanceof TypeError && message.test(error.message));
});
