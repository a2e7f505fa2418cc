// Inside the clean root: the installed package loads with require, from its
// prebuilt binary and the libraries bundled beside it, and renders.
'use strict';
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const segue = require('segue');
const { generateTrack } = require('segue/lib/generator');

const prebuilds = path.join(path.dirname(require.resolve('segue')), 'prebuilds', 'linux-x64');
const mapped = fs.readFileSync('/proc/self/maps', 'utf8');
for (const file of ['segue.node', 'libfftw3f.so.3', 'librubberband.so.2']) {
  assert.ok(mapped.includes(path.join(prebuilds, file)), `${file} is not loaded from ${prebuilds}`);
}

const outgoing = generateTrack({ bpm: 124, key: 'A minor', seconds: 40, sampleRate: 22050, seed: 1 });
const incoming = generateTrack({ bpm: 128, key: 'C major', seconds: 40, sampleRate: 22050, seed: 2 });
segue.renderTransition(outgoing, incoming, { beatLengths: [16] }).then((result) => {
  assert.equal(result.rendered, true, result.rejected);
  assert.equal(result.channels.length, 2);
  console.log(`clean-room: require: exports ${Object.keys(segue).join(', ')}; rendered a ${result.beats}-beat ` +
    `${result.strategy}, ${result.duration.toFixed(2)} s at ${result.sampleRate} Hz from ${prebuilds}`);
});
