'use strict';

// `segue demo` (what `npm run demo` runs after the set-up).

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, runCli, withPage, readAudio } = require('./tools-helpers');

test('the demo writes the overlap, the stitched mix and a report that renders, into out/ where it is run', async (t) => {
  // Run from anywhere (as `npx segue demo` is), not from the package's folder.
  const dir = tempDir(t);
  const run = runCli(['demo'], { cwd: dir });
  assert.equal(run.status, 0, run.stderr);
  const names = ['demo-overlap.wav', 'demo-mix.wav', 'demo.html'].map((name) => path.join('out', name));
  assert.ok(run.stdout.trimEnd().endsWith(`Wrote:\n  ${names.join('\n  ')}`), run.stdout);
  const files = names.map((name) => path.join(dir, name));
  // The plan table the tools print beside the engine's summary.
  const [, beats, overlapSeconds, strategy] = /^ {2}overlap +(\d+) beats, ([\d.]+)s at [\d.]+ BPM, ([a-z -]+), /m.exec(run.stdout);
  assert.ok(Number(beats) > 0);
  const duration = Number(overlapSeconds);
  const overlap = await readAudio(files[0]);
  assert.equal(overlap.sampleRate, 48000);
  assert.equal(overlap.channels.length, 2);
  assert.ok(Math.abs(overlap.channels[0].length / 48000 - duration) <= 0.005);
  const mix = await readAudio(files[1]);
  // About 90 s of each track, less what the two share.
  const seconds = mix.channels[0].length / 48000;
  assert.ok(seconds > 90 && seconds < 180 - duration, `mix of ${seconds}s`);

  await withPage(t, files[2], async (page, errors) => {
    await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 10000 });
    const loaded = await page.evaluate(async () => {
      const audio = document.querySelector('audio.player');
      if (audio.readyState < 1) await new Promise((resolve) => audio.addEventListener('loadedmetadata', resolve, { once: true }));
      await document.querySelector('.spectrogram img').decode();
      return { audio: audio.duration, strategy: document.querySelector('table.plan td').textContent };
    });
    assert.ok(loaded.audio > duration, `player holds ${loaded.audio}s`);
    assert.equal(loaded.strategy, strategy);
    await page.screenshot({ path: path.join(dir, 'demo.png'), fullPage: true });
    assert.deepEqual(errors, []);
  });
  assert.ok(fs.statSync(path.join(dir, 'demo.png')).size > 10000);
});
