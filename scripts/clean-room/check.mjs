// Inside the clean root: named and default imports of the ES module entry.
import assert from 'node:assert/strict';
import segue, { renderTransition } from 'segue';
import { generateTrack } from 'segue/lib/generator';

assert.equal(renderTransition, segue.renderTransition);
const outgoing = generateTrack({ bpm: 120, seconds: 30, sampleRate: 16000, seed: 3 });
const incoming = generateTrack({ bpm: 122, key: 'E minor', seconds: 30, sampleRate: 16000, seed: 4 });
const result = await renderTransition(outgoing, incoming, {});
assert.equal(result.rendered, true, result.rejected);
console.log(`clean-room: import: rendered a ${result.beats}-beat ${result.strategy}`);
