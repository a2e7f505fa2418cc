'use strict';

// A track file decoded for the command line through the addon's codec
// (WAV of every kind, FLAC, Ogg Vorbis, Opus, MP3). The tools add what a
// command line needs on top: a track must be a regular file (it is decoded
// more than once, and opening a pipe nobody writes to would wait forever),
// and every failure the file causes is bad input whose message is the
// decoder's own, which names the file.

const fs = require('node:fs');
const { UsageError } = require('./errors');
const { loadCodec } = require('./engine');

// The codes the decoder gives a file it cannot read; anything else (the
// host's own failures) is not the user's doing.
const FILE_FAULTS = new Set([
  'Unreadable',
  'NotAudio',
  'UnsupportedFormat',
  'UnsupportedCodec',
  'InvalidHeader',
  'Truncated',
  'TooLong',
  'DecodeFailed',
  'OutOfMemory',
]);

function describeOpenFailure(file, error) {
  if (error.code === 'ENOENT') return `cannot read ${file}: no such file`;
  if (error.code === 'EISDIR') return `cannot read ${file}: it is a directory`;
  if (error.code === 'EACCES' || error.code === 'EPERM') return `cannot read ${file}: permission denied`;
  return `cannot read ${file}: ${error.message}`;
}

/** Refuses anything but a readable regular file, with a message naming it. */
function checkTrackFile(file) {
  let fd;
  try {
    // Without a writer, opening a pipe would wait for one; it is refused below anyway.
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (error) {
    throw new UsageError(describeOpenFailure(file, error));
  }
  try {
    const stat = fs.fstatSync(fd);
    if (stat.isDirectory()) throw new UsageError(`cannot read ${file}: it is a directory`);
    if (!stat.isFile()) {
      throw new UsageError(`cannot read ${file}: it is not a regular file (a track is read more than once, so a pipe or device cannot be one)`);
    }
  } finally {
    fs.closeSync(fd);
  }
}

async function codecCall(name, file) {
  checkTrackFile(file);
  const codec = loadCodec();
  try {
    return await codec[name](file);
  } catch (error) {
    if (error && FILE_FAULTS.has(error.code)) throw new UsageError(error.message);
    throw error;
  }
}

/**
 * Decodes a track file: { channels: Float32Array[], sampleRate, frames,
 * format }. A file that is not audio, is cut short (its header declares more
 * than it holds), uses a codec the decoder lacks (AAC/M4A: with how to
 * convert it) or is too long for memory is a UsageError.
 */
function decodeTrack(file) {
  return codecCall('decodeAudio', file);
}

/**
 * A track file's { channels, sampleRate, frames (null where the file
 * records none), framesExact, format } from its header, with the failures
 * of decodeTrack that show there (a WAV or Ogg file cut short among them;
 * a cut inside FLAC or MP3 data shows only when the file is decoded).
 */
function probeTrack(file) {
  return codecCall('probeAudio', file);
}

module.exports = { decodeTrack, probeTrack, checkTrackFile };
