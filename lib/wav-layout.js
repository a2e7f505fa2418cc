'use strict';

// Where a WAV file's samples lie and whether the file really holds them.
// The chunks are walked with small positional reads, so a track is read by
// what its header declares: a file cut short (an interrupted copy or
// download) is refused instead of mixed as a shorter track, and nothing
// past the declared samples is read.

const fs = require('node:fs');
const { UsageError } = require('./errors');

// A sane ceiling on the chunks before the samples; real files have a handful.
const MAX_CHUNKS = 4096;

function readAt(fd, length, position) {
  const buffer = Buffer.alloc(length);
  let got = 0;
  while (got < length) {
    const read = fs.readSync(fd, buffer, got, length - got, position + got);
    if (read === 0) break;
    got += read;
  }
  return buffer.subarray(0, got);
}

/**
 * Opens a track and finds its samples: { fd, fileBytes, dataOffset,
 * dataBytes }. The caller closes `fd`. Throws a UsageError naming the file
 * for anything but a regular file whose data chunk lies whole inside it.
 * A file without a RIFF, RIFX or RF64 header gives `dataOffset` undefined,
 * for the container parser to describe.
 */
function openWav(file, describeReadFailure) {
  let fd;
  try {
    // Without a writer, opening a pipe would wait for one; it is refused below anyway.
    fd = fs.openSync(file, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (error) {
    throw new UsageError(describeReadFailure(file, error));
  }
  try {
    const stat = fs.fstatSync(fd);
    if (stat.isDirectory()) throw new UsageError(`cannot read ${file}: it is a directory`);
    if (!stat.isFile()) {
      throw new UsageError(`cannot read ${file}: it is not a regular file (a track is read more than once, so a pipe or device cannot be one)`);
    }
    return { fd, fileBytes: stat.size, ...findData(fd, stat.size, file) };
  } catch (error) {
    fs.closeSync(fd);
    if (error instanceof UsageError) throw error;
    throw new UsageError(describeReadFailure(file, error));
  }
}

function findData(fd, fileBytes, file) {
  const head = readAt(fd, 12, 0);
  const id = head.subarray(0, 4).toString('latin1');
  if (head.length < 12 || !['RIFF', 'RIFX', 'RF64'].includes(id) || head.subarray(8, 12).toString('latin1') !== 'WAVE') {
    return { dataOffset: undefined, dataBytes: undefined };
  }
  const big = id === 'RIFX';
  let wideDataBytes;
  let position = 12;
  for (let count = 0; count < MAX_CHUNKS && position + 8 <= fileBytes; count += 1) {
    const chunk = readAt(fd, 8, position);
    const chunkId = chunk.subarray(0, 4).toString('latin1');
    const size = big ? chunk.readUInt32BE(4) : chunk.readUInt32LE(4);
    if (chunkId === 'ds64' && size >= 16) {
      // RF64: the real sizes are 64-bit fields here, the data chunk's after the RIFF size.
      const sizes = readAt(fd, 16, position + 8);
      if (sizes.length === 16) wideDataBytes = Number(sizes.readBigUInt64LE(8));
    }
    if (chunkId === 'data') {
      const dataOffset = position + 8;
      const dataBytes = id === 'RF64' && size === 0xffffffff && wideDataBytes !== undefined ? wideDataBytes : size;
      const present = fileBytes - dataOffset;
      if (dataBytes > present) {
        throw new UsageError(
          `${file} is cut short: its header declares ${dataBytes} bytes of samples but the file holds only ${present} (an interrupted copy or download?)`,
        );
      }
      return { dataOffset, dataBytes };
    }
    position += 8 + size + (size % 2);
  }
  throw new UsageError(`${file} is cut short or damaged: no sample data follows its header chunks`);
}

// The sample formats read exactly, by format tag (WAVE_FORMAT_EXTENSIBLE
// carries its tag as the first field of its sub-format).
const PCM = 1;
const IEEE_FLOAT = 3;
const EXTENSIBLE = 0xfffe;
const FORMAT_NAMES = { 2: 'MS ADPCM', 6: 'A-law', 7: 'mu-law', 0x11: 'IMA ADPCM', 0x31: 'GSM 6.10', 0x55: 'MPEG layer 3' };

/** Sample rates the reader takes; the engine's own floor is checked against its limits. */
const MAX_SAMPLE_RATE = 768000;

/**
 * How to read a format chunk's samples exactly: '8', '16', '24', '32'
 * (integer, the container's width), '32f' or '64' (IEEE float). Anything
 * else (compressed or companded samples, odd float widths) is refused with
 * a message naming the file and the format.
 */
function sampleCoding(fmt, name) {
  const { audioFormat, numChannels, sampleRate, blockAlign, bitsPerSample } = fmt;
  if (!Number.isInteger(numChannels) || numChannels < 1) {
    throw new UsageError(`${name} is not a usable WAV file: it declares ${numChannels} channels`);
  }
  if (!Number.isFinite(sampleRate) || sampleRate < 1 || sampleRate > MAX_SAMPLE_RATE) {
    throw new UsageError(`${name} is not a usable WAV file: it declares a sample rate of ${sampleRate} Hz (Segue reads up to ${MAX_SAMPLE_RATE} Hz)`);
  }
  const tag = audioFormat === EXTENSIBLE && Array.isArray(fmt.subformat) && fmt.subformat.length > 0 ? fmt.subformat[0] : audioFormat;
  const container = (blockAlign / numChannels) * 8;
  if (tag === IEEE_FLOAT) {
    if (bitsPerSample === 32 && container === 32) return '32f';
    if (bitsPerSample === 64 && container === 64) return '64';
    throw new UsageError(`${name} holds ${bitsPerSample}-bit float samples; Segue reads 32- and 64-bit float WAV files`);
  }
  if (tag === PCM) {
    // Widths such as 12 or 20 bits sit left-justified in a 16- or 24-bit
    // container, so reading the container as a whole scales them exactly.
    if ([8, 16, 24, 32].includes(container) && bitsPerSample >= 1 && bitsPerSample <= container) return String(container);
    throw new UsageError(`${name} holds ${bitsPerSample}-bit integer samples in ${container}-bit frames, which Segue does not read`);
  }
  const known = FORMAT_NAMES[tag] ? `${FORMAT_NAMES[tag]} ` : '';
  throw new UsageError(
    `${name} holds ${known}samples (WAV format ${tag}), which Segue does not decode; convert it to 16- or 24-bit PCM or float WAV first`,
  );
}

module.exports = { openWav, readAt, sampleCoding, MAX_SAMPLE_RATE };
