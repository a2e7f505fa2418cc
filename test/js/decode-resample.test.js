'use strict';

// resampleAudio: the addon's libsoxr converter for the tools.
const test = require('node:test');
const assert = require('node:assert/strict');

const { root } = require('./fixtures');

const { resampleAudio } = require(root);

function tone(frames, rate, hz) {
  return new Float32Array(frames).map((_, f) => 0.5 * Math.sin((2 * Math.PI * hz * f) / rate));
}

test('converts each channel to the new rate, the tone and its timing kept', async () => {
  for (const [from, to] of [[44100, 48000], [48000, 44100], [22050, 48000], [48000, 8000]]) {
    const input = [tone(from, from, 440), tone(from, from, 220)];
    const output = await resampleAudio(input, from, to);
    assert.equal(output.length, 2);
    const frames = Math.ceil(from * (to / from));
    for (const [c, hz] of [[0, 440], [1, 220]]) {
      assert.ok(output[c] instanceof Float32Array);
      assert.equal(output[c].length, frames, `${from} -> ${to}`);
      const expected = tone(frames, to, hz);
      let worst = 0;
      for (let f = 200; f < frames - 200; f++) worst = Math.max(worst, Math.abs(output[c][f] - expected[f]));
      assert.ok(worst < 1e-3, `${from} -> ${to}: ${worst}`);
    }
  }
});

test('equal rates give a copy of the same samples', async () => {
  const input = [tone(1000, 8000, 440)];
  const output = await resampleAudio(input, 8000, 8000);
  assert.deepEqual(output, input);
  assert.notEqual(output[0].buffer, input[0].buffer);
});

test('malformed arguments throw at once', () => {
  const channels = [new Float32Array(10)];
  const cases = [
    [[[], 8000, 16000], 'resampleAudio: channels is empty'],
    [['x', 8000, 16000], 'resampleAudio: channels must be an array of Float32Array, got string'],
    [[[new Float64Array(3)], 8000, 16000], 'resampleAudio: channels[0] is not a Float32Array'],
    [[channels, 0, 16000], 'resampleAudio: fromRate must be a whole number of Hz from 1 to 2147483647, got 0'],
    [[channels, 8000], 'resampleAudio: toRate must be a whole number of Hz from 1 to 2147483647, got undefined'],
    [[channels, 8000, '16000'], 'resampleAudio: toRate must be a number, got string'],
  ];
  for (const [args, message] of cases) assert.throws(() => resampleAudio(...args), { code: 'InvalidArg', message });
});
