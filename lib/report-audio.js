'use strict';

// The report's player audio: the excerpt compressed to Opus by the addon's
// own writer (libsndfile with libopus, 48 kHz), as a data URL, so a
// transition's page stays small enough to mail or attach while it plays in
// any current browser without a network.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { randomBytes } = require('node:crypto');

function addon() {
  return require(path.join(__dirname, '..'));
}

/** The excerpt as a data URL of an Ogg Opus file; the temporary file it is written through is removed. */
async function opusDataUrl(channels, sampleRate) {
  const file = path.join(os.tmpdir(), `segue-report-${process.pid}-${randomBytes(6).toString('hex')}.opus`);
  const { createAudioWriter, resampleAudio } = addon();
  // Opus holds 48 kHz; resampling here with libsoxr keeps the writer's own choice out of the player's timing.
  const audio = sampleRate === 48000 ? channels : await resampleAudio(channels, sampleRate, 48000);
  const writer = await createAudioWriter(file, { sampleRate: 48000, channels: Math.min(2, audio.length) });
  try {
    await writer.write(audio.length > 2 ? audio.slice(0, 2) : audio);
    await writer.close();
    const bytes = fs.readFileSync(file);
    return `data:audio/ogg;codecs=opus;base64,${bytes.toString('base64')}`;
  } finally {
    await writer.abort();
    fs.rmSync(file, { force: true });
  }
}

module.exports = { opusDataUrl };
