'use strict';

// Low, mid and high band levels over time, for the report's band charts:
// a bass swap shows as the low band passing from one track to the other, a
// filter sweep as a band sinking while the others hold. The splits are the
// engine's own (limits.lowSplitHz and limits.highSplitHz), so the chart
// divides the spectrum where the planner's analysis does.

const FFT = require('fft.js');
const { hannWindow } = require('./spectrogram');

const FLOOR_DB = -90;

/**
 * A power of two near 186 ms (8192 frames at 44.1 kHz): four of the
 * engine's analysis frames, long enough that a chart sampled every 100 ms
 * follows the music's bars rather than flickering with each kick.
 */
function frameSizeFor(sampleRate) {
  return Math.max(256, 2 ** Math.round(Math.log2(sampleRate * 0.186)));
}

/**
 * Band levels of `channels` (their average) in windows centred on each of
 * `times` (seconds from the first frame): { low, mid, high }, arrays of dB
 * where a full-scale sine inside a band reads 0 dB in it (the Hann window's
 * energy over its main lobe, 1.5 (N/4)^2, is divided out). The lowest bins
 * below 20 Hz and DC are left out of the low band.
 */
function bandLevels(channels, sampleRate, times, { lowSplitHz, highSplitHz }) {
  const size = frameSizeFor(sampleRate);
  const fft = new FFT(size);
  const window = hannWindow(size);
  const input = new Array(size).fill(0);
  const spectrum = fft.createComplexArray();
  const frames = channels[0].length;
  const binHz = sampleRate / size;
  const edges = [Math.max(1, Math.round(20 / binHz)), Math.round(lowSplitHz / binHz), Math.round(highSplitHz / binHz), size / 2];
  const scale = 1 / (1.5 * (size / 4) ** 2);
  const levels = { low: [], mid: [], high: [] };
  for (const time of times) {
    const start = Math.round(time * sampleRate) - size / 2;
    for (let i = 0; i < size; i += 1) {
      const index = start + i;
      let sum = 0;
      if (index >= 0 && index < frames) for (const channel of channels) sum += channel[index];
      input[i] = (sum / channels.length) * window[i];
    }
    fft.realTransform(spectrum, input);
    ['low', 'mid', 'high'].forEach((band, b) => {
      let energy = 0;
      for (let k = edges[b]; k < edges[b + 1]; k += 1) energy += spectrum[2 * k] ** 2 + spectrum[2 * k + 1] ** 2;
      levels[band].push(Math.max(FLOOR_DB, 10 * Math.log10(energy * scale || 1e-30)));
    });
  }
  return levels;
}

module.exports = { bandLevels, FLOOR_DB };
