'use strict';

// The addon as the tools use it: its render call and its `limits`, the
// fixed numbers the tools plan around (how much of a track it takes, how
// long an overlap can be, where it searches, the ceiling), and its audio
// file codec. The tools read these from the addon rather than keeping
// copies, so that a changed engine default cannot leave them planning for
// an engine that no longer exists.

const path = require('node:path');
const { UsageError } = require('./errors');

const ROOT = path.join(__dirname, '..');

const LIMIT_FIELDS = [
  'maxTrackSeconds',
  'minSampleRate',
  'maxChannels',
  'minOverlapSeconds',
  'maxOverlapSeconds',
  'outgoingSearchSeconds',
  'incomingSearchSeconds',
  'outgoingTailMarginSeconds',
  'maxTempoRatioDeviation',
  'peakCeilingDb',
  'lowSplitHz',
  'highSplitHz',
];

function loadAddon() {
  try {
    return require(ROOT);
  } catch (error) {
    throw new UsageError(String(error.message).split('\n')[0]);
  }
}

/** { renderTransition, limits } from the built addon; a UsageError says how to build it. */
function loadEngine() {
  const addon = loadAddon();
  if (typeof addon.renderTransition !== 'function') {
    throw new UsageError('the Segue addon in build/ does not provide renderTransition; rebuild it with `npm run setup`');
  }
  const limits = addon.limits;
  const missing = limits ? LIMIT_FIELDS.filter((field) => typeof limits[field] !== 'number') : ['limits'];
  if (missing.length === 0 && !Array.isArray(limits.defaultBeatLengths)) missing.push('defaultBeatLengths');
  if (missing.length === 0 && typeof limits.filterSweeps !== 'object') missing.push('filterSweeps');
  if (missing.length > 0) {
    throw new UsageError(`the Segue addon in build/ is older than its tools (no limits.${missing[0]}); rebuild it with \`npm run setup\``);
  }
  return { renderTransition: addon.renderTransition, limits };
}

const CODEC_FUNCTIONS = ['decodeAudio', 'probeAudio', 'createAudioWriter', 'resampleAudio'];

/** { decodeAudio, probeAudio, createAudioWriter, resampleAudio } from the built addon. */
function loadCodec() {
  const addon = loadAddon();
  const missing = CODEC_FUNCTIONS.find((name) => typeof addon[name] !== 'function');
  if (missing) throw new UsageError(`the Segue addon in build/ is older than its tools (no ${missing}); rebuild it with \`npm run setup\``);
  return Object.fromEntries(CODEC_FUNCTIONS.map((name) => [name, addon[name]]));
}

module.exports = { loadEngine, loadCodec };
