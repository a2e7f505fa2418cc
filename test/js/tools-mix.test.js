'use strict';

// `segue mix`: a playlist of three tracks becomes one continuous WAV file.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, runCli, writeTrack, writeAudio, readAudio } = require('./tools-helpers');
const { STITCH_DEFAULTS } = require('../../lib/stitch');
const { measureJoin } = require('../../lib/join-metrics');
const { generateTrack } = require('../../lib/generator');
const { writeSidecar } = require('../../lib/grid');

test('a three-track mix has the planned length, two transitions and a report of both', async (t) => {
  const dir = tempDir(t);
  const rate = 8000;
  const a = await writeTrack(dir, 'a', { bpm: 124, seconds: 40, seed: 1 });
  // The middle track is mono and longer than the engine's 90 s, so it is
  // sliced both as the incoming and as the outgoing track.
  const b = await writeTrack(dir, 'b', { bpm: 126, seconds: 100, seed: 2, key: 'C major', channels: 1 });
  const c = await writeTrack(dir, 'c', { bpm: 128, seconds: 40, seed: 3, key: 'G major' });
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(
    playlist,
    JSON.stringify({
      tracks: ['a.wav', { file: 'b.wav', bpm: 126 }, { file: 'c.wav', grid: 'c.json' }],
      transitions: [{}, { beatLengths: [16] }],
    }),
  );
  const files = { mix: path.join(dir, 'set.wav'), report: path.join(dir, 'set.html'), plan: path.join(dir, 'plan.json') };
  const run = runCli(['mix', playlist, '-o', files.mix, '--report', files.report, '--plan', files.plan, '--format', '32f']);
  assert.equal(run.status, 0, run.stderr);
  // Not a terminal: plain progress lines instead of a redrawn bar.
  assert.match(run.stderr, /^\[1\/2\] rendering transition 1 \(a\.wav -> b\.wav\)$/m);
  assert.match(run.stderr, /^\[2\/2\] rendering transition 2 \(b\.wav -> c\.wav\)$/m);
  assert.match(run.stdout, /^Transition 2: b\.wav -> c\.wav$/m);

  const plan = JSON.parse(fs.readFileSync(files.plan, 'utf8'));
  assert.equal(plan.transitions.length, 2);
  const [first, second] = plan.transitions;
  assert.equal(second.beats, 16, 'the second transition keeps to its beat lengths');
  assert.ok(second.outgoingStart >= first.incomingResume, 'the middle track is not left before it was brought in');
  const frames = (seconds) => Math.round(seconds * rate);
  const overlap = (transition) => frames(transition.duration);
  // The engine rounds the incoming start and the length it consumed separately.
  const resumed = (transition) =>
    frames(transition.incomingStart) + frames(transition.incomingResume - transition.incomingStart);
  const middle = frames(second.outgoingStart) - resumed(first);
  const expected =
    frames(first.outgoingStart) + overlap(first) + middle + overlap(second) + (c.track.channels[0].length - resumed(second));

  const mix = await readAudio(files.mix);
  assert.equal(mix.channels.length, 2);
  assert.equal(mix.channels[0].length, expected);
  assert.equal(plan.mix.frames, expected);
  // Between the two overlaps the mix is the middle track itself, on both
  // channels, but for the joins' gain ramps next to each overlap.
  const from = frames(first.outgoingStart) + overlap(first);
  const ramp = Math.ceil(STITCH_DEFAULTS.rampSeconds * rate) + 1;
  assert.ok(middle > 4 * ramp, `the middle track plays ${middle} frames`);
  for (const channel of mix.channels) {
    const played = channel.subarray(from + ramp, from + middle - ramp);
    const source = b.track.channels[0].subarray(resumed(first) + ramp, frames(second.outgoingStart) - ramp);
    assert.deepEqual(played, source);
  }

  const html = fs.readFileSync(files.report, 'utf8');
  assert.equal((html.match(/<section class="transition"/g) || []).length, 2);
  assert.equal((html.match(/src="data:audio\/ogg;codecs=opus;base64,/g) || []).length, 2);
});

test('a bad tempo anywhere in a playlist stops the mix before the first transition is rendered', async (t) => {
  const dir = tempDir(t);
  for (const [name, seed] of [['a', 1], ['b', 2], ['c', 3]]) await writeTrack(dir, name, { bpm: 124, seconds: 20, seed });
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(playlist, JSON.stringify({ tracks: ['a.wav', 'b.wav', { file: 'c.wav', bpm: 0 }] }));
  const mix = path.join(dir, 'set.wav');
  const run = runCli(['mix', playlist, '-o', mix]);
  assert.equal(run.status, 2, run.stderr);
  assert.equal(run.stderr.trim(), 'segue: beat grid of c.wav: bpm must be a positive number, got 0');
  assert.doesNotMatch(run.stderr, /rendering transition/);
  assert.equal(fs.existsSync(mix), false);
});

test('a FLAC track cut inside its data stops the mix when its turn comes, and nothing is written', async (t) => {
  const dir = tempDir(t);
  await writeTrack(dir, 'a', { bpm: 124, bars: 8, seed: 1 });
  await writeTrack(dir, 'b', { bpm: 126, bars: 8, seed: 2 });
  const whole = await writeTrack(dir, 'c', { bpm: 128, bars: 8, seed: 3 }, '.flac');
  const bytes = fs.readFileSync(whole.wav);
  fs.writeFileSync(whole.wav, bytes.subarray(0, Math.floor(bytes.length * 0.6)));
  const playlist = path.join(dir, 'set.json');
  fs.writeFileSync(playlist, JSON.stringify(['a.wav', 'b.wav', 'c.flac']));
  const files = { mix: path.join(dir, 'set.flac'), report: path.join(dir, 'set.html') };
  const run = runCli(['mix', playlist, '-o', files.mix, '--report', files.report]);
  assert.equal(run.status, 2, run.stderr);
  // Its header holds up; the cut shows once the first transition is done.
  assert.match(run.stderr, /^\[1\/2\] rendering transition 1 /m);
  assert.match(run.stderr.trimEnd().split('\n').pop(), new RegExp(`^segue: ${whole.wav.replace(/[.]/g, '\\.')}: truncated: `));
  assert.deepEqual(fs.readdirSync(dir).sort(), ['a.json', 'a.wav', 'b.json', 'b.wav', 'c.flac', 'c.json', 'set.json']);
});

// Loud masters: the generated groove over a sustained bass note (a dense
// master is never silent between its beats), pushed into a soft clipper, so
// that the two tracks summed in each overlap trip the engine's peak ceiling
// and the overlap comes back several dB below the tracks around it.
async function writeLoudTrack(dir, name, { bassHz, ...options }) {
  const loud = generateTrack({ sampleRate: 8000, seconds: 60, ...options });
  const drive = 2;
  for (const channel of loud.channels) {
    for (let i = 0; i < channel.length; i += 1) {
      const bass = 0.3 * Math.sin((2 * Math.PI * bassHz * i) / loud.sampleRate);
      channel[i] = Math.tanh(drive * (channel[i] + bass)) / Math.tanh(drive);
    }
  }
  const wav = path.join(dir, `${name}.wav`);
  await writeAudio(wav, loud.channels, loud.sampleRate, '32f');
  writeSidecar(wav, loud);
  return { wav, track: loud };
}

test('every join of a mix of loud masters keeps the level of its source and does not click', async (t) => {
  const dir = tempDir(t);
  const rate = 8000;
  const tracks = [
    await writeLoudTrack(dir, 'a', { bpm: 128, seed: 1, bassHz: 55 }),
    await writeLoudTrack(dir, 'b', { bpm: 128, seed: 2, key: 'C major', channels: 1, bassHz: 65.4 }),
    await writeLoudTrack(dir, 'c', { bpm: 128, seed: 3, key: 'G major', bassHz: 49 }),
  ];
  const files = { playlist: path.join(dir, 'set.json'), mix: path.join(dir, 'set.wav'), plan: path.join(dir, 'plan.json') };
  fs.writeFileSync(files.playlist, JSON.stringify({ tracks: ['a.wav', 'b.wav', 'c.wav'] }));
  const run = runCli(['mix', files.playlist, '-o', files.mix, '--plan', files.plan, '--format', '32f']);
  assert.equal(run.status, 0, run.stderr);
  const plan = JSON.parse(fs.readFileSync(files.plan, 'utf8'));
  const mix = await readAudio(files.mix);
  const frames = (seconds) => Math.round(seconds * rate);
  const stereo = (channels) => (channels.length === 2 ? channels : [channels[0], channels[0]]);
  const rms = (channels, from, to) => Math.sqrt(channels.reduce((sum, channel) => sum + channel.subarray(from, to).reduce((a, x) => a + x * x, 0), 0) / (2 * (to - from)));
  const window = frames(0.05);
  plan.transitions.forEach((transition, index) => {
    const outgoing = stereo(tracks[index].track.channels);
    const incoming = stereo(tracks[index + 1].track.channels);
    const resumed = frames(transition.incomingStart) + frames(transition.incomingResume - transition.incomingStart);
    const joins = [
      ['start', frames(transition.mixOverlapStart), outgoing, frames(transition.outgoingStart)],
      ['end', frames(transition.mixOverlapEnd), incoming, resumed],
    ];
    for (const [edge, joinFrame, source, sourceFrame] of joins) {
      const label = `transition ${index + 1}, ${edge} join`;
      const join = measureJoin({ mix: mix.channels, joinFrame, source, sourceFrame, sampleRate: rate });
      const figures = `level ${join.levelErrorDb.toFixed(2)} dB off the source's change, step ratio ${join.stepRatio.toFixed(2)}`;
      assert.ok(Math.abs(join.levelErrorDb) <= 0.5, `${label}: ${figures}`);
      assert.ok(join.stepRatio <= 1.5, `${label}: ${figures}`);
      // The track beside the join was brought down to the overlap's level:
      // played as it is, it would step there.
      const [from, to] = edge === 'start' ? [joinFrame - window, joinFrame] : [joinFrame, joinFrame + window];
      const [sourceFrom, sourceTo] = edge === 'start' ? [sourceFrame - window, sourceFrame] : [sourceFrame, sourceFrame + window];
      const dropDb = 20 * Math.log10(rms(mix.channels, from, to) / rms(source, sourceFrom, sourceTo));
      assert.ok(dropDb < -1, `${label}: the track beside it is only ${dropDb.toFixed(2)} dB below its source`);
    }
  });
});

// In process: runMix with the real engine behind a wrapper that keeps what
// the engine answered, on short tracks at 1000 Hz.
const { runMix } = require('../../lib/mix');
const { memoryEntry } = require('../../lib/tracks');
const { track } = require('./fixtures');

function recordingEngine() {
  const { renderTransition, limits } = require('../..');
  const answers = [];
  return {
    answers,
    limits,
    async renderTransition(...args) {
      const answer = await renderTransition(...args);
      answers.push(answer);
      return answer;
    },
  };
}

test('a refusal of the engine on a sliced track is its own text, with the stretch it was given', async () => {
  const engine = recordingEngine();
  const entries = [memoryEntry(track({ channelCount: 1, seconds: 120 }), 'long'), memoryEntry(track({ channelCount: 1, seconds: 30 }), 'short')];
  // An end window no overlap of the incoming track can reach from its start window.
  const transitions = [{ incoming: { start: [0, 1], end: [25, 26] } }];
  const cut = 120 - engine.limits.maxTrackSeconds;
  await assert.rejects(runMix({ entries, transitions, engine, excerptSeconds: 0 }), (error) => {
    assert.equal(error.name, 'RejectionError');
    const [answer] = engine.answers;
    assert.equal(answer.rendered, false);
    assert.equal(
      error.message,
      `transition 1 (long -> short): ${answer.rejected} (the engine was given ${cut.toFixed(2)}s to 120.00s of the outgoing track; the times it quotes count from there)`,
    );
    return true;
  });
});

test('tracks and windows the engine cannot take are refused before anything is rendered', async () => {
  const { limits } = require('../..');
  const plain = () => memoryEntry(track({ channelCount: 1, seconds: 20 }), 'plain');
  const cases = [
    [[memoryEntry(track({ rate: limits.minSampleRate - 1, seconds: 20 }), 'slow'), plain()], [{}], `slow is sampled at ${limits.minSampleRate - 1} Hz; the engine needs at least ${limits.minSampleRate} Hz`],
    [[plain(), memoryEntry(track({ channelCount: limits.maxChannels + 1, seconds: 2 }), 'wide')], [{}], `wide has ${limits.maxChannels + 1} channels; the engine takes at most ${limits.maxChannels}`],
    [[plain(), plain(), plain()], [{}, { incoming: { start: [21, 22] } }], 'transition 2 (plain -> plain): the incoming start window 21..22s begins too late: plain is 20.00s long'],
    [[plain(), plain()], [{ outgoing: { end: [19.9, 20] } }], `transition 1 (plain -> plain): the outgoing end window 19.9..20s begins too late: the engine leaves ${limits.outgoingTailMarginSeconds}s of plain after the overlap, so it ends by ${(20 - limits.outgoingTailMarginSeconds).toFixed(2)}s`],
  ];
  for (const [entries, transitions, message] of cases) {
    const engine = recordingEngine();
    let opened = false;
    const writer = () => ((opened = true), null);
    await assert.rejects(runMix({ entries, transitions, engine, writer }), { name: 'UsageError', message });
    assert.equal(engine.answers.length, 0, message);
    assert.equal(opened, false, 'no output begun');
  }
});
