'use strict';

// The report's player audio: the excerpt compressed to Opus by the addon's
// own writer (libsndfile with libopus, 48 kHz), as a data URL, so a
// transition's page stays small enough to mail or attach while it plays in
// any current browser without a network.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { randomBytes } = require('node:crypto');
const { loadCodec } = require('./engine');
const { mapChannels } = require('./audio');

/** A scratch file in the system's temporary folder, for callers with no place of their own. */
function temporaryScratch(extension) {
  return path.join(os.tmpdir(), `segue-report-${process.pid}-${randomBytes(6).toString('hex')}${extension}`);
}

/**
 * The excerpt as a data URL of an Ogg Opus file. It is written through the
 * file `scratchPath('.opus')` names, removed before this resolves; the
 * command line names one its interrupt handler knows of, so that Ctrl-C
 * during the encoding leaves nothing behind.
 */
async function opusDataUrl(channels, sampleRate, scratchPath = temporaryScratch) {
  const file = scratchPath('.opus');
  const { createAudioWriter, resampleAudio } = loadCodec();
  // Opus holds 48 kHz only: resampled here (libsoxr), the file's rate is known rather than left to the writer.
  const audio = sampleRate === 48000 ? channels : await resampleAudio(channels, sampleRate, 48000);
  // A browser plays mono or stereo alike, more channels not everywhere: those
  // are averaged to one.
  const playable = audio.length > 2 ? mapChannels(audio, 1) : audio;
  const writer = await createAudioWriter(file, { sampleRate: 48000, channels: playable.length });
  try {
    await writer.write(playable);
    await writer.close();
    const bytes = fs.readFileSync(file);
    return `data:audio/ogg;codecs=opus;base64,${bytes.toString('base64')}`;
  } finally {
    await writer.abort();
    fs.rmSync(file, { force: true });
  }
}

module.exports = { opusDataUrl };
