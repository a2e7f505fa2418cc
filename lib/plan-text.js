'use strict';

// Plain-text output of the command line: the plan table printed beside the
// engine's summary, in full-track times.

const { fixedText, clockText } = require('./number-text');

function pad(text, width) {
  return text + ' '.repeat(Math.max(0, width - text.length));
}

function at(secondsValue) {
  return `${fixedText(secondsValue, 2)}s (${clockText(secondsValue)})`;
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
      `the engine was given ${clockText(slice.start)} to ${clockText(slice.end)} of ${transition[role]}; its summary's ${role} times count from ${clockText(slice.start)}`,
    );
  }
  return lines;
}

/** A few aligned lines: where each track is left, entered and resumed, on the full tracks. */
function planText(transition) {
  const r = transition.result;
  const rows = [
    ['', 'track', 'start', 'resume', 'tempo ratio'],
    ['outgoing', transition.outgoing, at(r.outgoingStart), at(r.outgoingResume), fixedText(r.outgoingTempoRatio, 4)],
    ['incoming', transition.incoming, at(r.incomingStart), at(r.incomingResume), fixedText(r.incomingTempoRatio, 4)],
  ];
  const widths = rows[0].map((_, column) => Math.max(...rows.map((row) => row[column].length)));
  const lines = rows.map((row) => row.map((cell, column) => pad(cell, widths[column])).join('  ').trimEnd());
  lines.push(
    `overlap   ${r.beats} beats, ${fixedText(r.duration, 2)}s at ${fixedText(r.targetBpm, 1)} BPM, ${r.strategy}, ` +
      `${clockText(transition.mixOverlapStart)} to ${clockText(transition.mixOverlapEnd)} in the mix`,
  );
  lines.push(...sliceLines(transition));
  return lines.map((line) => `  ${line}`).join('\n');
}

module.exports = { planText, sliceLines };
