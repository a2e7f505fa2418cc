'use strict';

// Real recordings for the benchmarks: the audio files under some folders
// (the Debian music packages scripts/bench-setup.sh installs), decoded by
// ffmpeg.

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

/** Every .ogg, .mp3, .flac and .wav file under `folders` (missing ones skipped), sorted. */
function findRecordings(folders) {
  const found = [];
  const walk = (folder) => {
    if (!fs.existsSync(folder)) return;
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (/\.(ogg|mp3|flac|wav)$/i.test(entry.name)) found.push(full);
    }
  };
  folders.forEach(walk);
  return found.sort();
}

/** The file as two planar Float32Array channels at `rate`. */
function decodeStereo(file, rate) {
  const raw = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-f', 'f32le', '-ac', '2', '-ar', String(rate), '-'], {
    maxBuffer: 1 << 30,
  });
  const interleaved = new Float32Array(raw.buffer, raw.byteOffset, raw.length / 4);
  const frames = interleaved.length / 2;
  const channels = [new Float32Array(frames), new Float32Array(frames)];
  for (let i = 0; i < frames; i += 1) {
    channels[0][i] = interleaved[2 * i];
    channels[1][i] = interleaved[2 * i + 1];
  }
  return channels;
}

module.exports = { findRecordings, decodeStereo };
