'use strict';

// The report's players play each excerpt of the mix from a 16-bit WAV file
// held in the page. The codec writes only files, so each excerpt passes
// through a scratch file that the caller names (beside the report's own
// temporary file, so an interruption removes it too).

const fs = require('node:fs');
const { writeAudioFile } = require('./audio-output');

/**
 * Every transition's excerpt (see excerpts.js) as the bytes of a 16-bit
 * WAV file. scratchFor(index) gives a path ending in .wav to write it
 * through; `label` names the file it is for in messages.
 */
async function encodeExcerpts(mix, scratchFor, label) {
  const players = [];
  for (const [index, transition] of mix.transitions.entries()) {
    const { channels, sampleRate } = transition.excerpt;
    const scratch = scratchFor(index);
    try {
      await writeAudioFile(label, scratch, channels, sampleRate, '16');
      players.push(fs.readFileSync(scratch));
    } finally {
      fs.rmSync(scratch, { force: true });
    }
  }
  return players;
}

module.exports = { encodeExcerpts };
