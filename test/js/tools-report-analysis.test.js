'use strict';

// Each track's analysis in the report: the figures of an analysed track
// and where its cue windows and the overlap sit on its waveform, what a
// track whose grid came from a beat file shows instead, and how the body
// and tempo changes are told against the overlap.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { tempDir, runCli, writeBare, readAudio, withPage } = require('./tools-helpers');
const { openCache } = require('../../lib/analysis-cache');
const { fixedText, clockText } = require('../../lib/number-text');
const { trackFacts, trackFactsHtml } = require('../../lib/report-analysis');

/** What the page shows of each track: its facts by label, and where its marks sit as fractions of the waveform's width. */
function readTracks(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('.track-overview')].map((overview) => {
      const wave = overview.querySelector('.wave').getBoundingClientRect();
      const along = (element) => {
        if (!element) return null;
        const box = element.getBoundingClientRect();
        return [(box.left - wave.left) / wave.width, (box.right - wave.left) / wave.width];
      };
      const ticks = overview.querySelector('.bar-ticks');
      const energy = overview.querySelector('.energy-line');
      return {
        role: overview.dataset.track,
        facts: Object.fromEntries(
          [...overview.querySelectorAll('ul.facts li')].map((item) => {
            const label = item.querySelector('.fact').textContent;
            return [label, item.textContent.slice(label.length + 1)];
          }),
        ),
        cueIn: along(overview.querySelector('.cue-in')),
        cueOut: along(overview.querySelector('.cue-out')),
        overlap: along(overview.querySelector('rect.overlap')),
        energySteps: energy ? energy.getAttribute('points').split(' ').length / 2 : 0,
        barTicks: (ticks.getAttribute('d').match(/M/g) || []).length,
        barStep: Number(ticks.dataset.step),
        pixel: 1 / wave.width,
      };
    }),
  );
}

async function layoutFacts(page) {
  return page.evaluate(() => {
    const small = [];
    for (const element of document.body.querySelectorAll('*')) {
      const text = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
      if (text && element.getClientRects().length > 0 && parseFloat(getComputedStyle(element).fontSize) < 12) small.push(element.className || element.tagName);
    }
    return { overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth, small };
  });
}

function near(actual, expected, tolerance, what) {
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual} against ${expected} (±${tolerance})`);
}

test('the report shows each analysed track\'s figures, its cue windows and overlap where they are, and says when a grid came from a beat file', async (t) => {
  const dir = tempDir(t);
  const cacheDir = path.join(dir, 'cache');
  // a fades out over its last 8 bars; b enters after 16 bars of its own music 40 dB down.
  const a = await writeBare(dir, 'a', { bpm: 124, key: 'A minor', seconds: 60, seed: 1 }, { fadeBars: 8 });
  const b = await writeBare(dir, 'b', { bpm: 122, key: 'C major', seconds: 40, seed: 2 }, { introBars: 16, introGain: 0.01 });
  const report = path.join(dir, 'report.html');
  const planFile = path.join(dir, 'plan.json');
  const run = runCli(['render', a.file, b.file, '--report', report, '--plan', planFile, '--cache-dir', cacheDir]);
  assert.equal(run.status, 0, run.stderr);
  const plan = JSON.parse(fs.readFileSync(planFile, 'utf8')).transitions[0];
  const cache = openCache(cacheDir);
  const tracks = {};
  for (const [role, track, overlap] of [
    ['outgoing', a, [plan.outgoingStart, plan.outgoingResume]],
    ['incoming', b, [plan.incomingStart, plan.incomingResume]],
  ]) {
    const audio = await readAudio(track.file);
    tracks[role] = { analysis: cache.read(await cache.keyOf(track.file)), duration: audio.frames / audio.sampleRate, overlap };
  }
  assert.ok(tracks.outgoing.analysis && tracks.incoming.analysis, 'both tracks were analysed and cached');
  // The analysis found the body the tracks were made with, so the marks below are worth checking.
  near(tracks.incoming.analysis.cues.mixIn, b.intro, 0.05, 'b mixes in where its intro ends');
  assert.ok(tracks.outgoing.analysis.cues.mixOut <= a.fadeStart + 0.05, `a mixes out at ${tracks.outgoing.analysis.cues.mixOut} s, before its fade from ${a.fadeStart} s`);

  for (const width of [400, 1400]) {
    await withPage(
      t,
      report,
      async (page, errors) => {
        assert.deepEqual(await layoutFacts(page), { overflow: 0, small: [] }, `${width} px`);
        const shown = await readTracks(page);
        assert.deepEqual(shown.map((s) => s.role), ['outgoing', 'incoming']);
        for (const track of shown) {
          const { analysis, duration, overlap } = tracks[track.role];
          const what = `${width} px, ${track.role}`;
          assert.equal(track.facts.tempo, `${fixedText(analysis.bpm, 2)} BPM, 4 beats to the bar, ${analysis.downbeats.length} bars`, what);
          assert.equal(track.facts.key, `${analysis.key.name} (Camelot ${analysis.key.camelot})`, what);
          assert.equal(track.facts.loudness, `−${fixedText(-analysis.loudnessLufs, 1)} LUFS integrated`, what);
          const { confidence: c } = analysis;
          assert.equal(track.facts.confidence, `tempo ${fixedText(c.tempo, 2)}, beats ${fixedText(c.beats, 2)}, downbeats ${fixedText(c.downbeats, 2)}, key ${fixedText(c.key, 2)}`, what);
          assert.equal(track.facts.grid, 'analysed from the audio (no beat file)', what);
          assert.equal(
            track.facts.body,
            `${clockText(analysis.cues.mixIn)} (mix in) to ${clockText(analysis.cues.mixOut)} (mix out); the overlap, ${clockText(overlap[0])} to ${clockText(overlap[1])}, lies inside the body`,
            what,
          );
          // Marks within a pixel of where their times fall on the whole track.
          const pixel = track.pixel;
          near(track.cueIn[0], analysis.cues.mixIn / duration, pixel, `${what}: mix-in line`);
          near(track.cueOut[0], analysis.cues.mixOut / duration, pixel, `${what}: mix-out line`);
          near(track.overlap[0], overlap[0] / duration, pixel, `${what}: overlap start`);
          near(track.overlap[1], overlap[1] / duration, pixel, `${what}: overlap end`);
          assert.equal(track.energySteps, analysis.barEnergy.length, `${what}: one energy step a bar`);
          assert.equal(track.barTicks, Math.ceil(analysis.downbeats.length / track.barStep), `${what}: bar ticks`);
        }
        assert.deepEqual(errors, []);
      },
      { width },
    );
  }

  // With a beat file, b's grid is the file's: the report says so and shows no analysis of b.
  fs.writeFileSync(path.join(dir, 'b.json'), JSON.stringify({ bpm: 122, beats: b.beats, downbeats: b.downbeats }));
  const withGrid = runCli(['render', a.file, b.file, '--report', report, '--cache-dir', cacheDir]);
  assert.equal(withGrid.status, 0, withGrid.stderr);
  await withPage(t, report, async (page, errors) => {
    const [outgoing, incoming] = await readTracks(page);
    assert.equal(outgoing.facts.grid, 'analysed from the audio (no beat file)');
    assert.deepEqual(incoming.facts, {
      tempo: `122.00 BPM, ${b.beats.length} beats, ${b.downbeats.length} bars`,
      grid: 'from the beat file b.json; not analysed, so its key, loudness, bar energy and body are not known',
    });
    assert.equal(incoming.cueIn, null, 'no cue windows drawn');
    assert.equal(incoming.energySteps, 0, 'no bar energy drawn');
    assert.equal(incoming.barTicks, Math.ceil(b.downbeats.length / incoming.barStep));
    assert.deepEqual(errors, []);
  });
});

test('the body and tempo changes are told against the overlap', () => {
  const rate = 100;
  const duration = 100;
  // 126 BPM up to 45.48 s, then 132 BPM: the grid's tempo is the longer stretch's.
  const beats = [];
  for (let time = 0.2; time < 45.48; time += 60 / 126) beats.push(time);
  for (let time = 45.48; time < duration; time += 60 / 132) beats.push(time);
  const downbeats = beats.filter((_, i) => i % 4 === 0);
  const track = {
    channels: [new Float32Array(duration * rate)],
    sampleRate: rate,
    bpm: 132,
    beats,
    downbeats,
    origin: {
      kind: 'analysis',
      cueWindows: true,
      analysis: {
        bpm: 132,
        beats,
        downbeats,
        beatsPerBar: 4,
        key: { name: 'E minor', camelot: '9A' },
        loudnessLufs: -9.04,
        barEnergy: downbeats.map(() => -12),
        cues: { mixIn: 8, mixOut: 90 },
        confidence: { tempo: 0.9, beats: 0.8, downbeats: 0.7, key: 0.6 },
        tempoChanges: [{ time: 45.48, bpm: 132 }],
      },
    },
  };
  const facts = trackFacts(track);
  const text = (overlap) => trackFactsHtml(facts, overlap).replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');
  const offTempo = "the overlap plays in 126.00 BPM, not the grid's 132.00 BPM";
  for (const [overlap, body, tempo] of [
    [[30, 38], 'lies inside the body', offTempo],
    [[8.02, 89.97], 'lies inside the body', offTempo],
    [[4, 12], 'starts 4.00 s before the body', offTempo],
    [[86, 94], 'ends 4.00 s after the body', null],
    [[2, 95], 'starts 6.00 s before the body and ends 5.00 s after the body', offTempo],
    [[92, 99], 'lies outside the body', null],
  ]) {
    const shown = text(overlap);
    assert.ok(shown.includes(`${body} `), `${overlap}: ${shown}`);
    assert.ok(shown.includes('126.00 BPM up to 0:45.48; 132.00 BPM from 0:45.48 to 1:40.00'), shown);
    assert.equal(shown.includes(offTempo), tempo !== null, `${overlap}: ${shown}`);
  }
  assert.ok(text([30, 38]).includes('E minor (Camelot 9A)'));
});
