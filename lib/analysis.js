'use strict';

// Track analysis for the command line: the addon's analyzeTrack on a decoded
// track, remembered in the analysis cache (analysis-cache.js) so a track is
// analysed once however often it is mixed, and turned into what the rest of
// the tools take: a beat grid, a one-line note and a printed summary.

const { UsageError } = require('./errors');
const { clockText, fixedText } = require('./number-text');
const { openCache } = require('./analysis-cache');

// A beat grid whose beats lead the audio between them by little
// (confidence.beats, 0 to 1) is no better than what noise, drones and DC
// give. Measured (engine/detection/pulse_clarity.hpp): white and pink noise,
// DC and sines read 0 to 0.19, brown noise mostly 0.09 to 0.22; real
// recordings with a beat 0.20 to 1, two orchestral pieces and one whose grid
// sits on a fifth of its onsets 0.04 to 0.19. The beats alone cannot part
// brown noise from the weakest real beats (0.20 to 0.22: pieces whose
// onsets fall on the grid 66 to 87 % of the time), but the tracker's
// regularity can: those pieces read 0.91 to 1 for the tempo, noise at most
// 0.64 where its beats read over 0.15. So a grid is mixed on from 0.30, or
// from 0.15 when the tempo confidence is 0.80 or more. Mixing on a weaker
// grid beat-matches to beats that are not there.
const MIN_BEATS_CONFIDENCE = 0.3;
const MIN_STEADY_BEATS_CONFIDENCE = 0.15;
const STEADY_TEMPO_CONFIDENCE = 0.8;
const USABLE_BEAT_TEXT =
  `${fixedText(MIN_BEATS_CONFIDENCE, 2)} beats confidence (${fixedText(MIN_STEADY_BEATS_CONFIDENCE, 2)} with a tempo confidence of ` +
  `${fixedText(STEADY_TEMPO_CONFIDENCE, 2)} or more)`;

/** Whether an analysis' confidences carry a grid to mix on. */
function hasUsableBeat({ beats, tempo }) {
  return beats >= MIN_BEATS_CONFIDENCE || (beats >= MIN_STEADY_BEATS_CONFIDENCE && tempo >= STEADY_TEMPO_CONFIDENCE);
}

/** Why the analysis gives no beat to mix on, or undefined when it does. */
function beatProblem(analysis) {
  if (!(analysis.bpm > 0) || analysis.beats.length < 2 || analysis.downbeats.length < 1) return 'its analysis found no pulse';
  const { beats, tempo } = analysis.confidence;
  if (!hasUsableBeat(analysis.confidence)) {
    return (
      `its analysis found ${fixedText(analysis.bpm, 2)} BPM, but with beats confidence ${fixedText(beats, 2)} ` +
      `and tempo confidence ${fixedText(tempo, 2)}, under the ${USABLE_BEAT_TEXT} a grid to mix on needs`
    );
  }
  return undefined;
}

function loadAnalyzer() {
  let addon;
  try {
    addon = require('..');
  } catch (error) {
    throw new UsageError(String(error.message).split('\n')[0]);
  }
  if (typeof addon.analyzeTrack !== 'function') {
    throw new UsageError('the Segue addon in build/ is older than its tools (no analyzeTrack); rebuild it with `npm run setup`');
  }
  return addon.analyzeTrack;
}

/**
 * An analyser for the command line: analyse(file, audio) resolves with the
 * track's analysis, from the cache when the file's bytes were analysed
 * before. `log(line)` hears one line per track, saying which it was.
 * `cacheDir` may be undefined (the default folder, see analysis-cache.js).
 */
function createAnalyser({ cacheDir, env = process.env, log = () => {} } = {}) {
  const cache = openCache(cacheDir, env);
  return async function analyse(file, audio) {
    const key = await cache.keyOf(file);
    const cached = cache.read(key);
    if (cached) {
      log(`${file}: analysis from the cache (${noteText(cached)})`);
      return cached;
    }
    let analysis;
    try {
      analysis = await loadAnalyzer()({ channels: audio.channels, sampleRate: audio.sampleRate });
    } catch (error) {
      // The addon refuses with a code what the track itself causes (too long, not audio).
      if (error && typeof error.code === 'string') throw new UsageError(`cannot analyse ${file}: ${error.message}`);
      throw error;
    }
    cache.write(key, analysis);
    log(`${file}: analysed (${noteText(analysis)})`);
    return analysis;
  };
}

function keyText(analysis) {
  return analysis.key ? `${analysis.key.name} (${analysis.key.camelot})` : 'no key';
}

function noteText(analysis) {
  if (beatProblem(analysis)) return 'no steady beat';
  return `${fixedText(analysis.bpm, 2)} BPM, ${keyText(analysis)}, mix in ${clockText(analysis.cues.mixIn)}, mix out ${clockText(analysis.cues.mixOut)}`;
}

/** The beat grid of an analysed track; a track with no usable beat is bad input. */
function gridFromAnalysis(analysis, file) {
  const problem = beatProblem(analysis);
  if (problem) {
    throw new UsageError(`${file} has no steady beat to mix on (${problem}); give a beat file or --bpm for it, or leave it out`);
  }
  return { bpm: analysis.bpm, beats: analysis.beats, downbeats: analysis.downbeats };
}

/** What `segue analyze` prints for one track. */
function analysisText(file, analysis) {
  const { confidence } = analysis;
  const lines = [`${file}`];
  const usable = !beatProblem(analysis);
  if (!(analysis.bpm > 0)) {
    lines.push('  tempo         no steady beat found');
  } else {
    const flag = usable ? '' : ' (low confidence: no steady beat to mix on)';
    lines.push(`  tempo         ${fixedText(analysis.bpm, 2)} BPM${flag}, ${analysis.beatsPerBar} beats to the bar, ${analysis.beats.length} beats, ${analysis.downbeats.length} bars`);
  }
  lines.push(`  key           ${keyText(analysis)}`);
  lines.push(
    `  confidence    tempo ${fixedText(confidence.tempo, 2)}, beats ${fixedText(confidence.beats, 2)}, downbeats ${fixedText(confidence.downbeats, 2)}, key ${fixedText(confidence.key, 2)}`,
  );
  if (analysis.tempoChanges.length === 0) {
    lines.push('  tempo changes none');
  } else {
    for (const change of analysis.tempoChanges) lines.push(`  tempo changes ${changeText(change)}`);
  }
  lines.push(`  loudness      ${fixedText(analysis.loudnessLufs, 1)} LUFS`);
  if (usable) lines.push(`  cue windows   mix in ${clockText(analysis.cues.mixIn)}, mix out ${clockText(analysis.cues.mixOut)}`);
  return lines.join('\n');
}

function changeText(change) {
  return `${fixedText(change.bpm, 2)} BPM from ${clockText(change.time)}`;
}

module.exports = { createAnalyser, gridFromAnalysis, analysisText, beatProblem, hasUsableBeat, USABLE_BEAT_TEXT };
