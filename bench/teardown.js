'use strict';

// How long an environment takes to go away with 16 renders queued: a worker
// that queues them and is terminated at once, and a process that queues them
// and calls process.exit(). Each case runs in a fresh child process; a
// render of the same request on its own is timed alongside, for scale.
//
//   node bench/teardown.js [--runs N] [--addon FILE.node ...]
//
// Prints one line per case and addon (the package's own by default; several
// --addon files are measured in turn, run by run, so that a before and an
// after share the machine's load): the median of N runs (default 3) and
// every run, in milliseconds.
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const root = path.join(__dirname, '..');
const runs = Number(process.argv[process.argv.indexOf('--runs') + 1]) || 3;
const addons = process.argv.flatMap((arg, i) => (arg === '--addon' ? [path.resolve(process.argv[i + 1])] : []));
if (addons.length === 0) addons.push(root);

// 30 s of 48 kHz stereo at 124 and 128 BPM: the outgoing track is stretched.
const request = `
  const { regularGrid } = require(${JSON.stringify(path.join(root, 'lib', 'grid.js'))});
  function track(bpm, hz) {
    const rate = 48000;
    const frames = 30 * rate;
    const channels = [new Float32Array(frames), new Float32Array(frames)];
    for (let f = 0; f < frames; f++) {
      const t = f / rate;
      const pulse = 0.5 + 0.5 * Math.exp(-8 * ((t * bpm) / 60 % 1));
      channels[0][f] = 0.3 * pulse * Math.sin(2 * Math.PI * hz * t);
      channels[1][f] = 0.3 * pulse * Math.sin(2 * Math.PI * hz * 1.5 * t);
    }
    return { channels, sampleRate: rate, bpm, ...regularGrid({ bpm, duration: 30 }) };
  }
  const outgoing = track(124, 55);
  const incoming = track(128, 65);
`;

const cases = (addon) => ({
  'one render on its own': `
    const { renderTransition } = require(${JSON.stringify(addon)});
    ${request}
    const start = performance.now();
    renderTransition(outgoing, incoming, {}).then(() => console.log(performance.now() - start));
  `,
  'worker.terminate() with 16 renders queued': `
    const { Worker } = require('node:worker_threads');
    const worker = new Worker(\`
      const { renderTransition } = require(${JSON.stringify(addon)});
      ${request.replace(/[`\\$]/g, '\\$&')}
      for (let i = 0; i < 16; i++) renderTransition(outgoing, incoming, {}).catch(() => {});
      require('node:worker_threads').parentPort.postMessage('queued');
    \`, { eval: true });
    worker.once('message', async () => {
      const start = performance.now();
      await worker.terminate();
      console.log(performance.now() - start);
    });
  `,
  // The child prints the moment it calls process.exit(); the parent takes
  // the time its exit is seen.
  'process.exit() with 16 renders queued': `
    const { renderTransition } = require(${JSON.stringify(addon)});
    ${request}
    for (let i = 0; i < 16; i++) renderTransition(outgoing, incoming, {});
    console.log(Date.now());
    process.exit(0);
  `,
});

function once(name, script) {
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8' });
  const seen = Date.now();
  if (child.status !== 0) throw new Error(`${name}: exit ${child.status} ${child.signal ?? ''}\n${child.stderr}`);
  const value = Number(child.stdout.trim());
  return name.startsWith('process.exit') ? seen - value : value;
}

for (const name of Object.keys(cases(root))) {
  const times = addons.map(() => []);
  for (let run = 0; run < runs; run++) {
    addons.forEach((addon, i) => times[i].push(once(name, cases(addon)[name])));
  }
  addons.forEach((addon, i) => {
    const sorted = times[i].sort((a, b) => a - b);
    const median = sorted[Math.floor(sorted.length / 2)];
    const label = addons.length > 1 ? ` [${path.relative(process.cwd(), addon) || addon}]` : '';
    console.log(`${name}${label}: ${median.toFixed(0)} ms (runs: ${sorted.map((t) => t.toFixed(0)).join(', ')})`);
  });
}
