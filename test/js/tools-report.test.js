'use strict';

// The report's measurements (loudness, bands, each track's part of the
// overlap), the spectrogram, and the HTML report in a real browser at a
// phone's and a wide screen's width.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { PNG } = require('pngjs');
const { computeSpectrogram, rowFrequency } = require('../../lib/spectrogram');
const { buildReport, strategyWords } = require('../../lib/report');
const { limits } = require('../..');
const { generateTrack } = require('../../lib/generator');
const { transitionView } = require('../../lib/transition-view');
const { momentaryLoudness } = require('../../lib/loudness');
const { bandLevels } = require('../../lib/bands');
const { runMix } = require('../../lib/mix');
const { memoryEntry } = require('../../lib/tracks');
const { tempDir, withPage } = require('./tools-helpers');
const { loadEngine } = require('../../lib/engine');

test('the spectrogram puts a tone on its frequency row at its level, and only where it sounds', () => {
  const rate = 8000;
  const frames = 2 * rate;
  // 200 Hz at half scale (-6 dBFS) in the first second, 1 kHz at full scale in the second.
  const tone = Float32Array.from({ length: frames }, (_, i) =>
    i < rate ? 0.5 * Math.sin((2 * Math.PI * 200 * i) / rate) : Math.sin((2 * Math.PI * 1000 * i) / rate),
  );
  const height = 200;
  const width = 40;
  const { levels, minHz, maxHz } = computeSpectrogram([tone, tone], rate, { width, height, fftSize: 1024 });
  const loudestRow = (x) => {
    let best = 0;
    for (let y = 1; y < height; y += 1) if (levels[y * width + x] > levels[best * width + x]) best = y;
    return best;
  };
  for (const [x, hz, db] of [[5, 200, -6], [34, 1000, 0]]) {
    const y = loudestRow(x);
    const found = rowFrequency(y, height, minHz, maxHz);
    assert.ok(Math.abs(found / hz - 1) < 0.03, `column ${x}: loudest at ${found.toFixed(1)} Hz`);
    // Within the Hann window's scalloping (1.4 dB) for a tone between bins.
    assert.ok(Math.abs(levels[y * width + x] - db) < 1.5, `column ${x}: ${levels[y * width + x].toFixed(2)} dBFS`);
  }
  // Where a tone has stopped, its row is far below it.
  const row200 = loudestRow(5);
  assert.ok(levels[row200 * width + 34] < -40, `200 Hz after it stopped: ${levels[row200 * width + 34]}`);
});

const sine = (hz, amplitude, rate, seconds) => Float32Array.from({ length: rate * seconds }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate));

test('momentary loudness reads a stereo 1 kHz sine at -23 dBFS as -23 LUFS at any rate, silence at the gate', () => {
  for (const rate of [48000, 44100, 8000]) {
    const tone = sine(1000, 10 ** (-23 / 20), rate, 2);
    const [middle] = momentaryLoudness([tone, tone], rate, [1]);
    assert.ok(Math.abs(middle + 23) < 0.1, `${rate} Hz: ${middle} LUFS`);
    const [quiet] = momentaryLoudness([new Float32Array(rate)], rate, [0.5]);
    assert.equal(quiet, -70);
  }
});

test('band levels put a full-scale sine at 0 dB in its own band and far below in the others', () => {
  const rate = 16000;
  const splits = { lowSplitHz: 200, highSplitHz: 2000 };
  for (const [hz, band] of [[80, 'low'], [700, 'mid'], [5000, 'high']]) {
    const levels = bandLevels([sine(hz, 1, rate, 1)], rate, [0.5], splits);
    assert.ok(Math.abs(levels[band][0]) < 0.5, `${hz} Hz in ${band}: ${levels[band][0]} dB`);
    for (const other of ['low', 'mid', 'high'].filter((b) => b !== band)) assert.ok(levels[other][0] < -40, `${hz} Hz in ${other}: ${levels[other][0]} dB`);
  }
});

test('each track\'s part of a rendered bass swap shows its bass handed over, not only its fade', async () => {
  const engine = loadEngine();
  const rate = 8000;
  const a = generateTrack({ bpm: 124, key: 'A minor', seconds: 60, sampleRate: rate, seed: 1 });
  const b = generateTrack({ bpm: 128, key: 'C major', seconds: 60, sampleRate: rate, seed: 2 });
  const mix = await runMix({ entries: [memoryEntry(a, 'a'), memoryEntry(b, 'b')], transitions: [{ beatLengths: [16] }], engine, excerptSeconds: 2 });
  const { result, view, mixOverlapStart: start, mixOverlapEnd: end } = mix.transitions[0];
  assert.equal(result.strategy, 'bass swap');
  assert.ok(view.separated, 'the second render told the tracks apart');
  // Low minus mid band, averaged over a stretch of the overlap: the fades
  // lower both bands alike, only the bass swap's filters move one apart.
  const tilt = (role, from, to) => {
    const picked = view.times.map((t, i) => [t, i]).filter(([t]) => t >= start + from * (end - start) && t <= start + to * (end - start));
    return picked.reduce((sum, [, i]) => sum + view[role].bands.low[i] - view[role].bands.mid[i], 0) / picked.length;
  };
  const outgoingDrop = tilt('outgoing', 0.1, 0.4) - tilt('outgoing', 0.6, 0.9);
  const incomingRise = tilt('incoming', 0.6, 0.9) - tilt('incoming', 0.1, 0.4);
  assert.ok(outgoingDrop > 10, `outgoing lows lose ${outgoingDrop.toFixed(1)} dB against its mids`);
  assert.ok(incomingRise > 10, `incoming lows gain ${incomingRise.toFixed(1)} dB against its mids`);
});

function sampleMix() {
  const rate = 8000;
  const a = generateTrack({ bpm: 124, bars: 8, sampleRate: rate, seed: 1 });
  const b = generateTrack({ bpm: 128, bars: 8, sampleRate: rate, seed: 2, key: 'C major' });
  // A stretch of "mix": 4 s of a, then 4 s of b, standing in for the audio
  // around an overlap from 2 s to 6 s.
  const excerpt = [0, 1].map((c) => {
    const out = new Float32Array(8 * rate);
    out.set(a.channels[c].subarray(0, 4 * rate));
    out.set(b.channels[c].subarray(0, 4 * rate), 4 * rate);
    return out;
  });
  const result = {
    rendered: true,
    rejected: '',
    channels: [],
    sampleRate: rate,
    duration: 3.75,
    beats: 8,
    strategy: 'bass swap',
    outgoingStart: 11.612903225806452,
    incomingStart: 0,
    outgoingResume: 15.483870967741936,
    incomingResume: 3.75,
    outgoingTempoRatio: 1.0322580337524414,
    incomingTempoRatio: 1,
    targetBpm: 128,
    summary:
      'Selected 8-beat transition\n\nOutgoing start: 11.61s\nIncoming start: 0.00s\nDuration: 3.75s\n' +
      'Tempo: 124.0 -> 128.0 BPM (+3.2%)\nStrategy: bass swap\n',
  };
  return {
    sampleRate: rate,
    channels: 2,
    frames: 24 * rate,
    duration: 24,
    tracks: [
      { name: 'first <track>.wav', duration: 15.48, mixStart: 0 },
      { name: 'second.wav', duration: 15, mixStart: 11.61 },
    ],
    transitions: [
      {
        index: 0,
        outgoing: 'first <track>.wav',
        incoming: 'second.wav',
        result,
        slices: { outgoing: { start: 100, end: 190, whole: false }, incoming: { start: 0, end: 15, whole: true } },
        outgoingDuration: a.channels[0].length / rate,
        incomingDuration: b.channels[0].length / rate,
        outgoingDownbeats: a.downbeats,
        incomingDownbeats: b.downbeats,
        mixOverlapStart: 11.61,
        mixOverlapEnd: 15.36,
        excerpt: { channels: excerpt, sampleRate: rate, mixStart: 9.61, overlapStart: 11.61, overlapEnd: 15.36 },
        view: transitionView({
          current: a,
          next: b,
          result,
          overlap: [11.61, 15.36],
          contextSeconds: 2,
          splits: { lowSplitHz: 200, highSplitHz: 2000 },
        }),
      },
    ],
  };
}

for (const width of [400, 1400]) {
  test(`the report at ${width} px: every section, no sideways scrolling, text of 12 px or more, a player that plays and seeks`, async (t) => {
    const dir = tempDir(t);
    const file = path.join(dir, 'report.html');
    const mix = sampleMix();
    const html = await buildReport(mix, { title: 'Report test', limits });
    assert.ok(!/(src|href)="https?:/.test(html), 'nothing is fetched from the network');
    fs.writeFileSync(file, html);
    await withPage(
      t,
      file,
      async (page, errors) => {
        await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 10000 });
        const facts = await page.evaluate(async () => {
          const audio = document.querySelector('audio.player');
          if (audio.readyState < 1) await new Promise((resolve) => audio.addEventListener('loadedmetadata', resolve, { once: true }));
          const image = document.querySelector('.spectrogram img');
          await image.decode();
          const small = [];
          for (const element of document.body.querySelectorAll('*')) {
            const text = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
            const size = parseFloat(getComputedStyle(element).fontSize);
            if (text && element.getClientRects().length > 0 && size < 12) small.push(`${element.className || element.tagName}: ${size}px`);
          }
          const rows = Object.fromEntries(
            [...document.querySelectorAll('table.plan tr')].map((row) => [row.querySelector('th').textContent, row.querySelector('td').textContent]),
          );
          const lineCount = (selector) => [...document.querySelectorAll(`${selector} polyline`)].filter((line) => line.getAttribute('points').split(' ').length > 10).length;
          return {
            overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
            viewport: document.querySelector('meta[name="viewport"]')?.content,
            small,
            rows,
            heading: document.querySelector('section.transition h2').textContent,
            strategy: document.querySelector('p.strategy').textContent,
            summary: document.querySelector('pre.summary').textContent,
            sliceNotes: [...document.querySelectorAll('.slice-note')].map((note) => note.textContent),
            overviews: [...document.querySelectorAll('.track-overview')].map((o) => [o.dataset.track, o.querySelectorAll('rect.overlap').length, o.querySelector('path.waveform').getAttribute('d').length > 1000]),
            levelLines: lineCount('.chart.level'),
            bandLines: [...document.querySelectorAll('.chart.bands')].map((chart) => chart.querySelectorAll('polyline').length),
            beatTicks: [...document.querySelectorAll('.beat-grids path.beats')].map((p) => (p.getAttribute('d').match(/M/g) || []).length),
            imageWidth: image.getBoundingClientRect().width,
            bodyWidth: document.body.clientWidth,
            bassSwapMark: document.querySelectorAll('.strategy-mark').length,
            audioSeconds: audio.duration,
            audioType: audio.src.slice(0, 30),
          };
        });
        assert.deepEqual(errors, []);
        assert.equal(facts.overflow, 0, 'no horizontal scrolling');
        assert.equal(facts.viewport, 'width=device-width, initial-scale=1');
        assert.deepEqual(facts.small, [], 'no text under 12 px');
        assert.equal(facts.heading, 'first <track>.wav → second.wav', 'names are shown as text, not markup');
        assert.ok(facts.strategy.startsWith(`bass swap. ${strategyWords('bass swap', limits)}`), facts.strategy);
        assert.equal(facts.rows.Strategy, 'bass swap');
        assert.equal(facts.rows.Length, '8 beats, 3.75 s');
        assert.equal(facts.rows.Tempo, '124.0 → 128.0 BPM (+3.2 %)');
        assert.match(facts.rows['Outgoing start'], /^11\.61 s \(0:11\.61\)$/);
        assert.equal(facts.summary, mix.transitions[0].result.summary);
        assert.deepEqual(facts.sliceNotes, [
          "the engine was given 1:40.00 to 3:10.00 of first <track>.wav; its summary's outgoing times count from 1:40.00",
        ]);
        assert.deepEqual(facts.overviews, [['outgoing', 1, true], ['incoming', 1, true]]);
        assert.equal(facts.levelLines, 3, 'outgoing, incoming and mix levels');
        assert.deepEqual(facts.bandLines, [3, 3, 3], 'low, mid and high for each track and the mix');
        // 2 s of context either side of a 3.75 s overlap: the outgoing grid up
        // to its resume point, the incoming one from its start.
        const expected = (role) => mix.transitions[0].view.beats[role].filter((b) => b.time >= 9.61 && b.time <= 17.61).length;
        assert.deepEqual(facts.beatTicks, [expected('outgoing'), expected('incoming')]);
        assert.ok(facts.beatTicks.every((n) => n >= 8), `${facts.beatTicks}`);
        assert.ok(Math.abs(facts.imageWidth - facts.bodyWidth) < 40, `spectrogram ${facts.imageWidth} px in a ${facts.bodyWidth} px page`);
        assert.equal(facts.bassSwapMark, 1);
        assert.ok(Math.abs(facts.audioSeconds - 8) < 0.05, `player holds ${facts.audioSeconds}s`);
        assert.equal(facts.audioType, 'data:audio/ogg;codecs=opus;bas');

        // Clicking three quarters of the way across the spectrogram seeks
        // there and plays on from there.
        const plot = page.locator('.spectrogram .plot');
        await plot.scrollIntoViewIfNeeded();
        const box = await plot.boundingBox();
        await plot.click({ position: { x: box.width * 0.75, y: box.height / 2 } });
        const [target, position] = await page.evaluate(() => {
          const audio = document.querySelector('audio.player');
          return [Number(audio.dataset.seekedTo), audio.currentTime];
        });
        assert.ok(Math.abs(target - 6) < 0.1, `seeked to ${target}s`);
        // The player may already have played on from there, never back.
        assert.ok(position >= target - 0.01, `playing from ${position}s`);
        await page.waitForFunction((from) => document.querySelector('audio.player').currentTime > from + 0.1, position, { timeout: 20000 });

        const shot = path.join(dir, `report-${width}.png`);
        await page.screenshot({ path: shot, fullPage: true });
        const png = PNG.sync.read(fs.readFileSync(shot));
        assert.equal(png.width, width, 'the page is as wide as the window');
        assert.deepEqual(errors, []);
      },
      { width },
    );
  });
}
