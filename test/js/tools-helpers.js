'use strict';

// Shared set-up of the command-line tool's tests: temporary folders,
// generated tracks on disk, running the `segue` command, and a headless
// Chromium for the report.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { generateTrack } = require('../../lib/generator');
const { writeSidecar } = require('../../lib/grid');
const engine = require('../../lib/engine');

const root = path.join(__dirname, '..', '..');
const cliPath = path.join(root, 'bin', 'segue.js');

/** The engine's renderTransition; a missing or stale addon fails the tests that need it. */
function loadEngine() {
  return engine.loadEngine().renderTransition;
}

function tempDir(t, prefix = 'segue-tools-') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function runCli(args, { cwd = root } = {}) {
  const run = spawnSync(process.execPath, [cliPath, ...args], { cwd, encoding: 'utf8', timeout: 120000 });
  return { status: run.status, stdout: run.stdout, stderr: run.stderr };
}

/** Writes planar channels as an audio file through the addon's codec (the format by extension). */
async function writeAudio(file, channels, sampleRate, sampleFormat = '32f') {
  const { createAudioWriter } = require('../..');
  const writer = await createAudioWriter(file, { channels: channels.length, sampleRate, sampleFormat });
  await writer.write(channels);
  await writer.close();
  return file;
}

/** Decodes an audio file through the addon's codec: { channels, sampleRate, frames, format }. */
function readAudio(file) {
  const { decodeAudio } = require('../..');
  return decodeAudio(file);
}

/**
 * Generates a track and writes it as name.wav (32-bit float, so that tests
 * can compare samples exactly), or as name + `extension` in that format,
 * with its beat file name.json. `wav` is the audio file's path.
 */
async function writeTrack(dir, name, options, extension = '.wav') {
  const track = generateTrack({ sampleRate: 8000, ...options });
  const wav = path.join(dir, `${name}${extension}`);
  await writeAudio(wav, track.channels, track.sampleRate, extension === '.flac' ? '24' : '32f');
  const json = writeSidecar(wav, track);
  return { wav, json, track };
}

// The rate of the tracks written without beat files: low, yet high enough for the analysis.
const BARE_RATE = 11025;

/**
 * A generated track with an intro of `introBars` bars before it and a
 * linear fade to nothing over its last `fadeBars`, written without a beat
 * file (so that the tools analyse it); its true grid moves with the intro.
 * The intro is silent, or with `introGain` the track's own start that much
 * quieter.
 */
async function writeBare(dir, name, options, { introBars = 0, introGain = 0, fadeBars = 0 } = {}) {
  const track = generateTrack({ sampleRate: BARE_RATE, ...options });
  const barFrames = track.beatsPerBar * (60 / track.bpm) * BARE_RATE;
  const introFrames = Math.round(introBars * barFrames);
  const fadeFrames = Math.round(fadeBars * barFrames);
  const channels = track.channels.map((source) => {
    const out = new Float32Array(introFrames + source.length);
    out.set(source, introFrames);
    for (let i = 0; i < introFrames; i += 1) out[i] = introGain * source[i % source.length];
    for (let i = 0; i < fadeFrames; i += 1) out[out.length - fadeFrames + i] *= 1 - i / fadeFrames;
    return out;
  });
  const file = await writeAudio(path.join(dir, `${name}.wav`), channels, BARE_RATE);
  const shift = introFrames / BARE_RATE;
  return {
    file,
    beats: track.beats.map((t) => t + shift),
    downbeats: track.downbeats.map((t) => t + shift),
    intro: shift,
    fadeStart: (channels[0].length - fadeFrames) / BARE_RATE,
  };
}

/** Opens an HTML file in headless Chromium; calls use(page, errors) and closes the browser. */
async function withPage(t, file, use, { width = 1040, height = 900 } = {}) {
  const { chromium } = require('playwright-core');
  const profile = tempDir(t, 'segue-chromium-');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    viewport: { width, height },
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    await page.goto(`file://${file}`);
    await use(page, errors);
  } finally {
    await context.close();
  }
}

module.exports = { root, loadEngine, tempDir, runCli, writeTrack, writeBare, BARE_RATE, writeAudio, readAudio, withPage };
