'use strict';

// Leak check: many calls, with garbage collection, must leave the resident
// set flat. Each echoed call hands back 768 KB of channel storage (copied in
// the refusing host), and each real render copies 256 KB of input and hands
// back eight rendered channels, so a leak of the channel storage, of the
// task's copy of the input or of a work item grows the resident set by
// hundreds of megabytes. A loose bound, not a benchmark.
const test = require('node:test');
const assert = require('node:assert/strict');

const { residentGrowth } = require('./fixtures');

const body = `
  const large = track({ channelCount: 2, rate: 48000, seconds: 1 });
  const small = track({ channelCount: 8, rate: 1000, seconds: 4 });
  async function calls(count) {
    for (let i = 0; i < count; i++) {
      const results = await Promise.all([
        plain.echoTransition(large, large, {}),
        refusing.echoTransition(large, large, {}),
        renderTransition(small, small, {}),
      ]);
      const counts = results.map((result) => result.channels.length).join();
      if (counts !== '4,4,8') throw new Error('unexpected channel counts ' + counts);
    }
  }
`;

test('500 calls leave the resident set flat', () => {
  const growth = residentGrowth(body, { warmup: 50, rounds: 10, perRound: 50 });
  assert.ok(growth < 32 * 1024 * 1024, `resident set grew by ${(growth / 1048576).toFixed(1)} MB`);
});
