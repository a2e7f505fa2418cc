'use strict';

// Onsets from an independent detector (aubio's command line), for the
// benchmarks that check a beat grid against the music rather than against
// our own analysis.

const { execFileSync } = require('node:child_process');

/** Onset times in seconds that aubioonset (default settings) finds in an audio file. */
function onsetsOf(file) {
  const out = execFileSync('aubioonset', ['-i', file], { encoding: 'utf8', maxBuffer: 1 << 26 });
  return out
    .split('\n')
    .map(Number)
    .filter((t) => Number.isFinite(t) && t > 0);
}

/** The value of ascending `sorted` nearest to t; Infinity when it is empty. */
function nearest(sorted, t) {
  let lo = 0;
  let hi = sorted.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (sorted[mid] < t) lo = mid + 1;
    else hi = mid;
  }
  const candidates = [sorted[lo], sorted[lo - 1]].filter((x) => x !== undefined);
  return candidates.reduce((best, x) => (Math.abs(x - t) < Math.abs(best - t) ? x : best), Infinity);
}

module.exports = { onsetsOf, nearest };
