'use strict';

// Shared builders for the binding tests: short tracks at low sample rates,
// and the test-only modules built next to the addon (build/test/).
const fs = require('node:fs');
const path = require('node:path');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..', '..');
const { regularGrid } = require(path.join(root, 'lib', 'grid.js'));
const testHostPath = (variant) => path.join(root, 'build', 'test', `segue_test_host_${variant}.node`);

// `variant` is "plain" (the host's own Node-API table) or "refusing" (a
// table whose napi_create_external_arraybuffer refuses).
function loadTestHost(variant = 'plain') {
  return require(testHostPath(variant));
}

// A JsTransitionSource of `channelCount` channels of `frames` samples; sample
// f of channel c is `sample(f, c)`. Beats every 60 / bpm seconds over the
// track, a downbeat on every fourth.
function track({ channelCount = 2, rate = 1000, seconds = 4, frames, bpm = 120, sample } = {}) {
  const length = frames ?? Math.round(rate * seconds);
  const value = sample ?? ((f, c) => 0.25 * Math.sin((f * (c + 1)) / 7));
  const channels = [];
  for (let c = 0; c < channelCount; c++) {
    const channel = new Float32Array(length);
    for (let f = 0; f < length; f++) channel[f] = value(f, c);
    channels.push(channel);
  }
  const { beats, downbeats } = regularGrid({ bpm, duration: length / rate });
  return { channels, sampleRate: rate, bpm, beats, downbeats };
}

// The echo job's description of the task it received (see
// test/addon/test_host_module.cpp); non-finite numbers arrive as "NaN",
// "inf" or "-inf".
function echoedTask(result) {
  return JSON.parse(result.summary);
}

const resultKeys = [
  'rendered', 'rejected', 'channels', 'sampleRate', 'duration', 'beats', 'strategy', 'outgoingStart',
  'incomingStart', 'outgoingResume', 'incomingResume', 'outgoingTempoRatio', 'incomingTempoRatio', 'targetBpm',
  'summary',
];

// True when the AddressSanitizer runtime is loaded (scripts/sanitized-js.sh):
// resident-set bounds do not hold there, as freed memory is quarantined.
const sanitized = fs.readFileSync('/proc/self/maps', 'utf8').includes('libasan');

// How far the resident set of a fresh node process grows over many calls.
// `body` is script text that may use `renderTransition`, the `plain` and
// `refusing` test hosts and `track`, and defines `async function
// calls(count)`. The child makes `warmup` calls, collects, then makes
// `rounds` rounds of `perRound` calls with a collection after each, and the
// growth (bytes) is measured from after the warm-up: the collections leave
// what stays, not garbage the collector has yet to reach.
function residentGrowth(body, { warmup = 50, rounds = 1, perRound }) {
  const script = `
    const { renderTransition } = require(${JSON.stringify(root)});
    const plain = require(${JSON.stringify(testHostPath('plain'))});
    const refusing = require(${JSON.stringify(testHostPath('refusing'))});
    const { track } = require(${JSON.stringify(__filename)});
    ${body}
    async function collect() {
      // External buffers are finalized after the collection, from the event loop.
      for (let i = 0; i < 6; i++) {
        global.gc();
        await new Promise(setImmediate);
      }
    }
    (async () => {
      await calls(${warmup});
      await collect();
      const before = process.memoryUsage().rss;
      for (let round = 0; round < ${rounds}; round++) {
        await calls(${perRound});
        await collect();
      }
      process.stdout.write(String(process.memoryUsage().rss - before));
    })();
  `;
  const run = spawnSync(process.execPath, ['--expose-gc', '-e', script], { encoding: 'utf8' });
  assert.equal(run.signal, null, run.stderr);
  assert.equal(run.status, 0, run.stderr);
  const growth = Number(run.stdout);
  assert.ok(Number.isFinite(growth), run.stdout);
  return growth;
}

module.exports = { root, testHostPath, loadTestHost, track, echoedTask, resultKeys, sanitized, residentGrowth };
