#!/usr/bin/env node
'use strict';

// The joins of a real `segue mix`: runs the command line on recordings from
// Debian's music packages (installed by scripts/bench-setup.sh), as a user
// would (tracks analysed by the command, no beat files), then measures every
// join of the written mix against the unprocessed source at that point, as
// bench/joins.js does per transition:
//   - the level change across it (K-weighted, 50 ms windows) less the
//     source's own, target within 0.5 dB;
//   - the largest sample step at the join over the largest in the 10 ms
//     around it, target at most 1.5;
//   - for comparison, the level change over 100 ms windows (no target: a
//     check that a join is not only level over the span it was fitted on).
//
// Usage: node bench/mix-joins.js [FILE...]
//   FILE   recordings to mix in this order (default: eight of the two music
//          packages' pieces, among them loud masters and masters with a
//          large DC offset)
// The mix is written as 32-bit float WAV into build-bench/mix-joins/.

const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { mapChannels, resampleRange } = require('../lib/audio');
const { loadCodec } = require('../lib/engine');
const { measureJoin } = require('../lib/join-metrics');

const ROOT = path.join(__dirname, '..');
const OUT = path.join(ROOT, 'build-bench', 'mix-joins');
const ASC = '/usr/share/games/asc/music';
const SINGULARITY = '/usr/share/games/singularity/music';
const DEFAULT_FILES = [
  `${ASC}/frontiers.mp3`,
  `${SINGULARITY}/Deprecation.ogg`,
  `${SINGULARITY}/Enemy Unknown.ogg`,
  `${ASC}/machine_wars.mp3`,
  `${SINGULARITY}/Aberrations.ogg`,
  `${SINGULARITY}/Advanced Simulacra.ogg`,
  `${SINGULARITY}/Coherence.ogg`,
  `${ASC}/time_to_strike.mp3`,
];
const LEVEL_TARGET_DB = 0.5;
const STEP_TARGET = 1.5;

async function atRate(file, rate, channels) {
  const decoded = await loadCodec().decodeAudio(file);
  return mapChannels(await resampleRange(decoded.channels, decoded.sampleRate, rate, 0, decoded.channels[0].length), channels);
}

async function main() {
  const files = process.argv.slice(2).length > 0 ? process.argv.slice(2) : DEFAULT_FILES;
  for (const file of files) {
    if (!fs.existsSync(file)) throw new Error(`${file} is missing: run \`bash scripts/bench-setup.sh\`, which installs the music packages`);
  }
  fs.mkdirSync(OUT, { recursive: true });
  const playlist = path.join(OUT, 'playlist.json');
  const output = path.join(OUT, 'mix.wav');
  const plan = path.join(OUT, 'plan.json');
  fs.writeFileSync(playlist, JSON.stringify(files));
  const started = Date.now();
  const run = spawnSync(
    process.execPath,
    [path.join(ROOT, 'bin', 'segue.js'), 'mix', playlist, '-o', output, '--format', '32f', '--plan', plan, '--cache-dir', path.join(OUT, 'cache')],
    { stdio: ['ignore', 'ignore', 'inherit'] },
  );
  if (run.status !== 0) throw new Error(`segue mix exited with ${run.status}`);
  console.log(`segue mix of ${files.length} recordings took ${((Date.now() - started) / 1000).toFixed(0)} s`);

  const { mix: info, transitions } = JSON.parse(fs.readFileSync(plan, 'utf8'));
  const mix = (await loadCodec().decodeAudio(output)).channels;
  const rate = info.sampleRate;
  const rows = [];
  let outgoing = await atRate(files[0], rate, info.channels);
  for (const [index, transition] of transitions.entries()) {
    const incoming = await atRate(files[index + 1], rate, info.channels);
    const joins = [
      ['in ', Math.round(transition.mixOverlapStart * rate), outgoing, Math.round(transition.outgoingStart * rate)],
      ['out', Math.round(transition.mixOverlapEnd * rate), incoming, Math.round(transition.incomingResume * rate)],
    ];
    for (const [edge, joinFrame, source, sourceFrame] of joins) {
      const m = measureJoin({ mix, joinFrame, source, sourceFrame, sampleRate: rate });
      const wide = measureJoin({ mix, joinFrame, source, sourceFrame, sampleRate: rate, windowSeconds: 0.1 });
      rows.push(m);
      const pass = Math.abs(m.levelErrorDb) <= LEVEL_TARGET_DB && m.stepRatio <= STEP_TARGET;
      console.log(
        `${`${path.basename(transition.outgoing)} -> ${path.basename(transition.incoming)}`.padEnd(44)} ${edge} ${transition.strategy.padEnd(24)} level ${m.levelErrorDb.toFixed(2).padStart(6)} dB (100 ms: ${wide.levelErrorDb.toFixed(2).padStart(5)})  step ${m.stepRatio.toFixed(2).padStart(5)} (source ${m.sourceStepRatio.toFixed(2)})  ${pass ? 'meets' : 'MISSES'}`,
      );
    }
    outgoing = incoming;
  }
  const meets = rows.filter((m) => Math.abs(m.levelErrorDb) <= LEVEL_TARGET_DB && m.stepRatio <= STEP_TARGET).length;
  console.log(`\n${meets} of ${rows.length} joins meet both targets; worst |level| ${Math.max(...rows.map((m) => Math.abs(m.levelErrorDb))).toFixed(2)} dB, worst step ${Math.max(...rows.map((m) => m.stepRatio)).toFixed(2)}`);
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
