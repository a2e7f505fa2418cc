'use strict';

// `segue analyze FILE…`: analyses each track, prints what was found and
// writes its beat file beside it, in the format render and mix read. A beat
// file that is already there may have been made by hand, so it is kept
// unless --force is given.

const fs = require('node:fs');
const { UsageError } = require('./errors');
const { decodeTrack, checkTrackFile } = require('./audio-input');
const { formatSidecar, sidecarPathFor } = require('./grid');
const { Outputs } = require('./outputs');
const { createAnalyser, analysisText, beatProblem, USABLE_BEAT_TEXT } = require('./analysis');

const HELP = `Usage: segue analyze FILE… [options]

Analyses each track (tempo and beat grid, downbeats, key, loudness and the
cue windows where its body starts and ends), prints the result and writes
the beat file beside it (song.json for song.mp3), as render and mix read it.
An existing beat file is kept: it may have been made by hand.
      --force            replace existing beat files
      --json             print the full analysis as JSON instead
      --no-beat-file     write no beat file
      --cache-dir DIR    where analyses are remembered (default $SEGUE_CACHE_DIR,
                         else $XDG_CACHE_HOME/segue, else ~/.cache/segue)
      --verbose          say which tracks were analysed and which came from the cache
  -h, --help             this text
Exit code 2 when a track cannot be read or has no steady beat (no pulse, or
beats that lead the audio between them too little to mix on: under
${USABLE_BEAT_TEXT}, as noise and drones give).`;

const OPTIONS = {
  force: { type: 'boolean', default: false },
  json: { type: 'boolean', default: false },
  'no-beat-file': { type: 'boolean', default: false },
  'cache-dir': { type: 'string' },
  verbose: { type: 'boolean', default: false },
};

/** Writes one track's beat file through a temporary, as every output is written. */
async function writeBeatFile(file, sidecar, analysis, io) {
  const outputs = new Outputs(io.cleanup);
  outputs.add('its beat file', sidecar);
  outputs.checkApart([{ file, what: 'the track' }]);
  outputs.prepare();
  try {
    outputs.write(sidecar, formatSidecar(analysis));
    outputs.commit();
  } catch (error) {
    outputs.abort();
    throw error;
  }
}

async function analyzeCommand(args, io, parse) {
  const { values, positionals } = parse('analyze', args, OPTIONS);
  if (values.help) return io.stdout.write(`${HELP}\n`), 0;
  if (positionals.length === 0) throw new UsageError('analyze needs one or more audio files; see segue analyze --help');
  for (const file of positionals) checkTrackFile(file);
  const log = values.verbose ? (line) => io.stderr.write(`segue: ${line}\n`) : undefined;
  const analyse = createAnalyser({ cacheDir: values['cache-dir'], log });

  const found = [];
  let status = 0;
  for (const file of positionals) {
    const audio = await decodeTrack(file);
    const analysis = await analyse(file, audio);
    found.push({ file, ...analysis });
    if (!values.json) io.stdout.write(`${analysisText(file, analysis)}\n`);
    const sidecar = sidecarPathFor(file);
    const problem = beatProblem(analysis);
    if (problem) {
      io.stderr.write(`segue: ${file} has no steady beat (${problem}): no beat file written; give a beat file or --bpm to mix it\n`);
      status = 2;
    } else if (values['no-beat-file']) {
      // Asked for the numbers only.
    } else if (fs.existsSync(sidecar) && !values.force) {
      io.stderr.write(`segue: kept the existing ${sidecar} (give --force to replace it)\n`);
    } else {
      await writeBeatFile(file, sidecar, analysis, io);
      if (!values.json) io.stdout.write(`  beat file     ${sidecar}\n`);
    }
    if (!values.json) io.stdout.write('\n');
  }
  if (values.json) io.stdout.write(`${JSON.stringify(found.length === 1 ? found[0] : found, null, 2)}\n`);
  return status;
}

module.exports = { analyzeCommand, HELP };
