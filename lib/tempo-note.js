'use strict';

// A line beside the engine's summary when it left the tempos unmatched
// because they lie too far apart: the summary then quotes the outgoing
// tempo on both sides, which reads as if nothing were wrong. Decided from
// the plan's numbers (the tempo ratios the engine applied), never from its
// text.

const { fixedText } = require('./number-text');

/** The incoming tempo counted in double or half time where that lies nearer, as the engine counts it. */
function foldedTempo(outgoingBpm, incomingBpm) {
  const distance = (bpm) => Math.abs(Math.log2(bpm / outgoingBpm));
  let folded = incomingBpm;
  if (distance(2 * incomingBpm) < distance(folded)) folded = 2 * incomingBpm;
  if (distance(0.5 * incomingBpm) < distance(folded)) folded = 0.5 * incomingBpm;
  return folded;
}

/**
 * '' when the two tracks play at one tempo in the overlap (or an octave
 * apart, counted in double or half time); otherwise a sentence saying how
 * far apart they were and, with the engine's `limits`, how far it stretches.
 */
function tempoNote({ outgoingBpm, incomingBpm, result }, limits) {
  if (!(outgoingBpm > 0 && incomingBpm > 0)) return '';
  const outgoingPlayed = outgoingBpm * result.outgoingTempoRatio;
  const incomingPlayed = incomingBpm * result.incomingTempoRatio;
  const octaves = Math.log2(incomingPlayed / outgoingPlayed);
  if (Math.abs(octaves - Math.round(octaves)) < 1e-3 && Math.abs(Math.round(octaves)) <= 1) return '';
  const apart = Math.abs(foldedTempo(outgoingBpm, incomingBpm) / outgoingBpm - 1) * 100;
  const reach =
    limits && typeof limits.maxTempoRatioDeviation === 'number'
      ? `, more than the ${fixedText(limits.maxTempoRatioDeviation * 100, 0)}% the engine stretches a track`
      : '';
  return (
    `Tempos not matched: ${fixedText(outgoingBpm, 1)} and ${fixedText(incomingBpm, 1)} BPM are ` +
    `${fixedText(apart, 1)}% apart${reach}, so each track keeps its own tempo and their beats drift apart in the overlap.`
  );
}

module.exports = { tempoNote };
