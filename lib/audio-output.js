'use strict';

// Audio files the command line writes, through the addon's codec: the
// format follows the file's extension (.wav, .flac, .ogg/.oga, .opus,
// .mp3), the sample format applies to WAV and FLAC. Every output is written
// to a temporary file that the caller (outputs.js) renames into place, so
// the temporary keeps the output's extension and messages name the output.

const path = require('node:path');
const { UsageError } = require('./errors');
const { loadCodec } = require('./engine');

/** Sample formats by their command-line names, and the bytes a WAV file spends on each. */
const SAMPLE_FORMATS = { 16: 2, 24: 3, '32f': 4 };

// What the codec writes, by extension (it matches them without regard to
// case). Checked here so that a name the codec would refuse stops the
// command before anything is rendered.
const OUTPUT_FORMATS = {
  '.wav': { name: 'WAV', sampleFormats: ['16', '24', '32f'] },
  '.flac': { name: 'FLAC', sampleFormats: ['16', '24'] },
  '.ogg': { name: 'Ogg Vorbis' },
  '.oga': { name: 'Ogg Vorbis' },
  '.opus': { name: 'Opus' },
  '.mp3': { name: 'MP3' },
};
const AAC_EXTENSIONS = new Set(['.m4a', '.aac', '.mp4']);

// A WAV file's sizes are 32-bit: its samples and header chunks must fit in 4 GiB.
const MAX_WAV_BYTES = 0xffffffff - 1024;

/** The sample format as the writers name it ('16', '24' or '32f'); `what` names it in the error. */
function checkSampleFormat(sampleFormat, what = 'sample format') {
  const code = String(sampleFormat);
  if (!Object.hasOwn(SAMPLE_FORMATS, code)) throw new UsageError(`${what} "${sampleFormat}" is not one of 16, 24, 32f`);
  return code;
}

/**
 * The format an audio output is written in, from its name: { extension,
 * name, sampleFormats? }. `flag` names the output in messages; a sample
 * format the format cannot store is refused.
 */
function checkOutputFile(file, sampleFormat, flag) {
  const extension = path.extname(file).toLowerCase();
  if (AAC_EXTENSIONS.has(extension)) {
    throw new UsageError(`cannot write ${file} (${flag}): AAC/M4A is not written; write .flac or .wav and convert it, e.g. \`ffmpeg -i mix.flac mix.m4a\``);
  }
  const format = OUTPUT_FORMATS[extension];
  if (!format) {
    const shown = extension === '' ? 'it has no extension' : `"${extension}" is not an audio format Segue writes`;
    throw new UsageError(`cannot write ${file} (${flag}): ${shown}; end it in .wav, .flac, .ogg, .opus or .mp3`);
  }
  if (format.sampleFormats && sampleFormat !== undefined && !format.sampleFormats.includes(sampleFormat)) {
    throw new UsageError(`cannot write ${file} (${flag}) as ${sampleFormat}: ${format.name} stores sample formats ${format.sampleFormats.join(', ')}`);
  }
  return { extension, ...format };
}

/** A codec failure about `temporary` as a message about `file`. */
function writeFailure(error, file, temporary) {
  if (!error || typeof error.code !== 'string' || typeof error.message !== 'string') return error;
  const prefix = `${temporary}: `;
  const what = error.message.startsWith(prefix) ? error.message.slice(prefix.length) : error.message;
  return new UsageError(`cannot write ${file}: ${what}`);
}

// Frames handed to the codec per call: bounds the copy it makes of a piece
// (a piece may be most of a track).
const BLOCK_FRAMES = 65536;

/**
 * An audio file being written piece by piece: write(channels) appends
 * planar samples, close() completes the file, abort() removes it. The file
 * is `temporary`, whose extension picks the format (the caller has checked
 * it with checkOutputFile); messages speak of `file`.
 */
class AudioSink {
  static async open(file, temporary, { channels, sampleRate, sampleFormat = '16' }) {
    const { createAudioWriter } = loadCodec();
    let writer;
    try {
      writer = await createAudioWriter(temporary, { channels, sampleRate, sampleFormat });
    } catch (error) {
      throw writeFailure(error, file, temporary);
    }
    const wav = path.extname(temporary).toLowerCase() === '.wav';
    return new AudioSink(file, temporary, writer, { wavFrameBytes: wav ? channels * SAMPLE_FORMATS[sampleFormat] : 0 });
  }

  constructor(file, temporary, writer, { wavFrameBytes }) {
    this.file = file;
    this.temporary = temporary;
    this.writer = writer;
    this.wavFrameBytes = wavFrameBytes;
    this.frames = 0;
  }

  /** The rate the file holds: the samples' own, or 48 kHz where Opus or MP3 cannot hold that. */
  get fileRate() {
    return this.writer.sampleRate;
  }

  async write(channels) {
    const frames = channels[0].length;
    if (this.wavFrameBytes > 0 && (this.frames + frames) * this.wavFrameBytes > MAX_WAV_BYTES) {
      throw new UsageError(`${this.file} would exceed the 4 GiB a WAV file can hold; write FLAC, use 16-bit output or a shorter playlist`);
    }
    for (let at = 0; at < frames; at += BLOCK_FRAMES) {
      const block = channels.map((channel) => channel.subarray(at, Math.min(frames, at + BLOCK_FRAMES)));
      try {
        // The writer reads non-finite samples as silence or full scale and
        // rounds integer formats to the nearest step itself.
        await this.writer.write(block);
      } catch (error) {
        throw writeFailure(error, this.file, this.temporary);
      }
    }
    this.frames += frames;
  }

  async close() {
    try {
      await this.writer.close();
    } catch (error) {
      throw writeFailure(error, this.file, this.temporary);
    }
  }

  abort() {
    return this.writer.abort();
  }
}

/** Writes planar channels as a whole audio file at `temporary`; removes it on failure. */
async function writeAudioFile(file, temporary, channels, sampleRate, sampleFormat = '16') {
  const sink = await AudioSink.open(file, temporary, { channels: channels.length, sampleRate, sampleFormat });
  try {
    await sink.write(channels);
    await sink.close();
  } catch (error) {
    await sink.abort();
    throw error;
  }
  return sink;
}

module.exports = { AudioSink, writeAudioFile, checkOutputFile, checkSampleFormat };
