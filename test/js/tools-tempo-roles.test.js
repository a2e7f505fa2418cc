'use strict';

// A track plays two roles in a mix, incoming and then outgoing: each is
// matched at the tempo where its overlap lies, and each leaves the other
// room.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, runCli, writeTrack } = require('./tools-helpers');
const { loadEngine } = require('../../lib/engine');
const { generateTrack } = require('../../lib/generator');
const { renderPair } = require('../../lib/transition');
const { withCueWindows } = require('../../lib/cue-windows');
const { tempoStretches } = require('../../lib/role-tempo');
const { formatSidecar, readSidecar } = require('../../lib/grid');

const RATE = 8000;

/** 24 bars at 126 BPM, then 40 at 132: the main tempo is 132, as the analysis reports it. */
function changingTrack() {
  const slow = generateTrack({ bpm: 126, bars: 24, seed: 4, sampleRate: RATE, channels: 1 });
  const fast = generateTrack({ bpm: 132, bars: 40, seed: 4, sampleRate: RATE, channels: 1 });
  const changeAt = slow.channels[0].length / RATE;
  const joined = new Float32Array(slow.channels[0].length + fast.channels[0].length);
  joined.set(slow.channels[0]);
  joined.set(fast.channels[0], slow.channels[0].length);
  const shifted = (times) => times.map((time) => time + changeAt);
  return {
    changeAt,
    track: {
      name: 'change',
      channels: [joined],
      sampleRate: RATE,
      bpm: 132,
      beats: [...slow.beats, ...shifted(fast.beats)],
      downbeats: [...slow.downbeats, ...shifted(fast.downbeats)],
      tempoChanges: [{ time: changeAt, bpm: 132 }],
    },
  };
}

function steadyTrack() {
  const { channels, sampleRate, bpm, beats, downbeats } = generateTrack({ bpm: 128, bars: 48, seed: 5, sampleRate: RATE, channels: 1 });
  return { name: 'steady', channels, sampleRate, bpm, beats, downbeats };
}

test("a track's stretches take their tempos from the changes, the first from its beats where the main tempo is a later one", () => {
  const { track, changeAt } = changingTrack();
  const duration = track.channels[0].length / RATE;
  const stretches = tempoStretches(track, duration);
  assert.equal(stretches.length, 2);
  assert.ok(Math.abs(stretches[0].bpm - 126) < 1e-6, `first stretch ${stretches[0].bpm}`);
  assert.deepEqual(stretches[1], { start: changeAt, end: duration, bpm: 132 });
  // The main tempo is the first stretch's when no change names it.
  assert.equal(tempoStretches({ ...track, bpm: 126.5 }, duration)[0].bpm, 126.5);
  assert.deepEqual(tempoStretches({ ...track, tempoChanges: [] }, duration), [{ start: 0, end: duration, bpm: 132 }]);
});

test('each role of a track whose tempo changes is matched at the tempo where its overlap lies', async () => {
  const engine = loadEngine();
  const { track, changeAt } = changingTrack();
  const steady = steadyTrack();
  const cases = [
    // A window of the user's in the 126 stretch: before, the track was sped to 132.
    { label: 'outgoing, window at 126', role: 'outgoing', request: { outgoing: { end: [30, 40] } }, bpm: 126, note: /plays at 126\.00 BPM \(its main tempo is 132\.00 BPM\)/ },
    // Entered near its start, in the 126 stretch; its default search reaches past the change.
    { label: 'incoming, default search', role: 'incoming', request: {}, bpm: 126, note: /kept within 0:00\.00 to 0:45\.71, where it plays at 126\.00 BPM/ },
    // Left near its end, in its main tempo: nothing to say.
    { label: 'outgoing, default search', role: 'outgoing', request: {}, bpm: 132, note: null },
    // A window across the change is narrowed to the side holding its cue (its latest end, at 132).
    { label: 'outgoing, window across the change', role: 'outgoing', request: { outgoing: { end: [40, 50] } }, bpm: 132, note: /inside its outgoing window; the overlap was kept within 0:45\.71 to 1:58\.44, where it plays at 132\.00 BPM\.$/ },
  ];
  for (const { label, role, request, bpm, note } of cases) {
    const [current, next] = role === 'outgoing' ? [track, steady] : [steady, track];
    const rendered = await renderPair({ current, next, request, enteredAtFrame: 0, index: 0, pair: label, engine });
    const { result } = rendered;
    const start = role === 'outgoing' ? result.outgoingStart : result.incomingStart;
    const resume = role === 'outgoing' ? result.outgoingResume : result.incomingResume;
    const ratio = role === 'outgoing' ? result.outgoingTempoRatio : result.incomingTempoRatio;
    // The overlap lies in one stretch, and the ratio brings that stretch's tempo to the target.
    const inSlow = resume <= changeAt + 1e-6;
    assert.ok(inSlow || start >= changeAt - 1e-6, `${label}: overlap ${start}..${resume} crosses the change at ${changeAt}`);
    assert.equal(inSlow ? 126 : 132, bpm, `${label}: overlap ${start}..${resume}`);
    assert.ok(Math.abs(result.targetBpm / ratio - bpm) < 0.01, `${label}: ratio ${ratio} plays ${result.targetBpm} from ${result.targetBpm / ratio}`);
    assert.ok(Math.abs(rendered.bpms[role] - bpm) < 0.01, label);
    if (note) assert.match(rendered.notes.join('\n'), note, label);
    else assert.deepEqual(rendered.notes, [], label);
  }
});

test('a three-track mix of short tracks leaves the middle one room to be left by; a window of the user that leaves none is refused clearly', async (t) => {
  const dir = tempDir(t);
  for (const [name, bpm, seed] of [['a', 124, 1], ['b', 126, 2], ['c', 128, 3]]) await writeTrack(dir, name, { bpm, bars: 16, seed });
  const plan = path.join(dir, 'plan.json');
  const write = (list) => {
    const file = path.join(dir, 'set.json');
    fs.writeFileSync(file, JSON.stringify(list));
    return file;
  };
  const run = runCli(['mix', write(['a.wav', 'b.wav', 'c.wav']), '-o', path.join(dir, 'set.wav'), '--plan', plan]);
  assert.equal(run.status, 0, run.stderr);
  const [first, second] = JSON.parse(fs.readFileSync(plan, 'utf8')).transitions;
  const middle = JSON.parse(fs.readFileSync(plan, 'utf8')).tracks[1].duration;
  assert.ok(second.outgoingStart >= first.incomingResume, 'the middle track is not left before it was brought in');
  assert.ok(second.outgoingResume <= middle, 'the second overlap fits in the middle track');

  // The user asks to enter b at its very end: that is refused, not overruled.
  const late = write({ tracks: ['a.wav', 'b.wav', 'c.wav'], transitions: [{ incoming: { start: '0:28.5..0:28.6' } }] });
  const refused = runCli(['mix', late, '-o', path.join(dir, 'late.wav')]);
  assert.equal(refused.status, 1, refused.stderr);
  assert.match(refused.stderr, /transition 2: the track is heard only from 30\.\d\ds .* to its end at 30\.48s, no room for an overlap; give the previous transition an earlier incoming window/);
});

test('cue windows that leave no room are set aside with a note', () => {
  const limits = loadEngine().limits;
  const track = (name, cues) => ({ name, channels: [new Float32Array(60 * RATE)], sampleRate: RATE, cues });
  const roomy = track('roomy', { mixIn: 8, mixOut: 50 });
  const cramped = track('cramped', { mixIn: 30, mixOut: 31 });
  const cases = [
    [roomy, roomy, 0, []],
    [cramped, roomy, 0, [/cramped's cue windows \(mix in 0:30\.00, mix out 0:31\.00\) leave no room for its outgoing overlap/]],
    [roomy, cramped, 0, [/cramped's cue windows .* leave no room for its incoming overlap/]],
    // Heard only from after its mix-out: nothing of its body is left to leave it in.
    [roomy, roomy, 55, [/roomy's cue windows .* outgoing overlap/]],
  ];
  for (const [current, next, enteredAt, expected] of cases) {
    const notes = [];
    const chosen = withCueWindows({}, current, next, enteredAt, limits, notes);
    assert.equal(notes.length, expected.length, notes.join('\n'));
    expected.forEach((pattern, i) => assert.match(notes[i], pattern));
    assert.equal('outgoing' in chosen, !notes.some((note) => note.includes('outgoing')));
  }
});

test("beat files keep the analysis's tempo changes, and a steady track's stays as it was", async (t) => {
  const dir = tempDir(t);
  const file = path.join(dir, 'grid.json');
  const steady = { bpm: 120, beats: [0, 0.5, 1], downbeats: [0] };
  assert.equal(formatSidecar({ ...steady, tempoChanges: [] }), `${JSON.stringify(steady)}\n`);
  const changing = { ...steady, tempoChanges: [{ time: 0.75, bpm: 132 }] };
  fs.writeFileSync(file, formatSidecar(changing));
  assert.deepEqual(readSidecar(file), changing);
  for (const [tempoChanges, message] of [
    ['fast', /"tempoChanges" must be a list/],
    [[{ time: 2, bpm: 130 }, { time: 1, bpm: 128 }], /tempoChanges times must be increasing/],
    [[{ time: 1, bpm: -3 }], /bpm must be a positive number/],
  ]) {
    fs.writeFileSync(file, JSON.stringify({ ...steady, tempoChanges }));
    assert.throws(() => readSidecar(file), { name: 'UsageError', message });
  }
});

test('cue windows the engine finds no transition in are set aside, and the transition made without them', async () => {
  const engine = loadEngine();
  const steady = steadyTrack();
  // A body of four seconds cannot hold the 32 beats asked for.
  const current = { ...steady, name: 'brief', cues: { mixIn: 26, mixOut: 30 } };
  const rendered = await renderPair({ current, next: steady, request: { beatLengths: [32] }, enteredAtFrame: 0, index: 0, pair: 'brief -> steady', engine });
  assert.equal(rendered.result.beats, 32);
  assert.ok(rendered.result.outgoingResume > 30, `left at ${rendered.result.outgoingResume}, past the body`);
  assert.equal(rendered.notes.length, 1, rendered.notes.join('\n'));
  assert.match(rendered.notes[0], /^No transition fits the cue windows \(brief -> steady: no viable transition found: .*\); mixed without them, where the engine chose\.$/);
});
