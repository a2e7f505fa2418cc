'use strict';

// Plain-text output of the command line: the plan table printed beside the
// engine's summary, in full-track times.

const { formatFixed, formatClock } = require('./format');

function pad(text, width) {
  return text + ' '.repeat(Math.max(0, width - text.length));
}

function at(secondsValue) {
  return `${formatFixed(secondsValue, 2)}s (${formatClock(secondsValue)})`;
}

/**
 * Where the engine's summary counts from, for each track it was given only
 * part of: the summary's times are on that part, the table's on the track.
 */
function sliceLines(transition) {
  const lines = [];
  for (const role of ['outgoing', 'incoming']) {
    const slice = transition.slices && transition.slices[role];
    if (!slice || slice.whole) continue;
    lines.push(
      `the engine was given ${formatClock(slice.start)} to ${formatClock(slice.end)} of ${transition[role]}; its summary's ${role} times count from ${formatClock(slice.start)}`,
    );
  }
  return lines;
}

/** A few aligned lines: where each track is left, entered and resumed, on the full tracks. */
function planText(transition) {
  const r = transition.result;
  const rows = [
    ['', 'track', 'start', 'resume', 'tempo ratio'],
    ['outgoing', transition.outgoing, at(r.outgoingStart), at(r.outgoingResume), formatFixed(r.outgoingTempoRatio, 4)],
    ['incoming', transition.incoming, at(r.incomingStart), at(r.incomingResume), formatFixed(r.incomingTempoRatio, 4)],
  ];
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  const lines = rows.map((row) => row.map((cell, column) => pad(cell, widths[column])).join('  ').trimEnd());
  lines.push(
    `overlap   ${r.beats} beats, ${formatFixed(r.duration, 2)}s at ${formatFixed(r.targetBpm, 1)} BPM, ${r.strategy}, ` +
      `${formatClock(transition.mixOverlapStart)} to ${formatClock(transition.mixOverlapEnd)} in the mix`,
  );
  lines.push(...sliceLines(transition));
  return lines.map((line) => `  ${line}`).join('\n');
}

module.exports = { planText, sliceLines };
