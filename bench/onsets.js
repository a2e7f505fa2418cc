'use strict';

// Onsets from an independent detector (aubio's command line), for the
// benchmarks that check a beat grid against the music rather than against
// our own analysis, and the kick band (a low-passed mono sum) where the bass
// drum's onsets are not lost among hi-hats.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');

const KICK_CUTOFF_HZ = 120;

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

/** Planar channels as a 16-bit PCM WAV file. */
function writeWav(target, channels, sampleRate) {
  const frames = channels[0].length;
  const frameBytes = 2 * channels.length;
  const data = Buffer.alloc(frames * frameBytes);
  for (let i = 0; i < frames; i += 1) {
    for (let c = 0; c < channels.length; c += 1) {
      const x = Math.max(-1, Math.min(1, channels[c][i]));
      data.writeInt16LE(Math.round(x * 32767), i * frameBytes + 2 * c);
    }
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels.length, 22);
  header.writeUInt32LE(sampleRate, 24);
  header.writeUInt32LE(sampleRate * frameBytes, 28);
  header.writeUInt16LE(frameBytes, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(data.length, 40);
  fs.writeFileSync(target, Buffer.concat([header, data]));
}

// The kick band: the mono sum through two second-order low-passes
// (Butterworth, 24 dB per octave in all), where the onsets are the bass
// drum's and the bass's rather than every hi-hat's.
function kickBand(channels, sampleRate, cutoffHz = KICK_CUTOFF_HZ) {
  const frames = channels[0].length;
  let signal = new Float32Array(frames);
  for (const channel of channels) for (let i = 0; i < frames; i += 1) signal[i] += channel[i] / channels.length;
  const w = (2 * Math.PI * cutoffHz) / sampleRate;
  const alpha = Math.sin(w) / Math.SQRT2;
  const a0 = 1 + alpha;
  const b0 = (1 - Math.cos(w)) / 2 / a0;
  const b1 = (1 - Math.cos(w)) / a0;
  const a1 = (-2 * Math.cos(w)) / a0;
  const a2 = (1 - alpha) / a0;
  for (let pass = 0; pass < 2; pass += 1) {
    const out = new Float32Array(frames);
    let x1 = 0;
    let x2 = 0;
    let y1 = 0;
    let y2 = 0;
    for (let i = 0; i < frames; i += 1) {
      const y = b0 * signal[i] + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
      x2 = x1;
      x1 = signal[i];
      y2 = y1;
      y1 = y;
      out[i] = y;
    }
    signal = out;
  }
  // Back to a level aubio's silence gate lets through.
  let peak = 0;
  for (const x of signal) peak = Math.max(peak, Math.abs(x));
  if (peak > 0) for (let i = 0; i < frames; i += 1) signal[i] /= peak;
  return [signal];
}

module.exports = { onsetsOf, nearest, writeWav, kickBand, KICK_CUTOFF_HZ };
