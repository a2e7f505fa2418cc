'use strict';

// The stretch of the mix around each overlap that the report shows and
// plays: some seconds before it, the overlap, some seconds after it. The
// part after an overlap is only known once the next piece of the mix has
// been appended, so an excerpt is begun with the overlap and finished with
// the piece that follows it.

const DEFAULT_EXCERPT_SECONDS = 6;

function joinParts(parts, channelCount) {
  const frames = parts.reduce((sum, part) => sum + part[0].length, 0);
  return Array.from({ length: channelCount }, (_, c) => {
    const out = new Float32Array(frames);
    let offset = 0;
    for (const part of parts) {
      out.set(part[c], offset);
      offset += part[c].length;
    }
    return out;
  });
}

class ExcerptCollector {
  /** `frames`: context on each side of an overlap, in frames of the mix; 0 collects nothing. */
  constructor({ frames, sampleRate, channelCount }) {
    this.frames = frames;
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.pending = null;
  }

  /**
   * Begins the excerpt of `entry` from the piece before its overlap and the
   * overlap as the mix holds them; the overlap spans mix frames
   * [overlapStartFrame, overlapEndFrame).
   */
  begin(entry, headPiece, overlapPiece, overlapStartFrame, overlapEndFrame) {
    if (this.frames <= 0) return;
    const before = Math.min(this.frames, headPiece[0].length);
    const beforePart = headPiece.map((channel) => channel.subarray(headPiece[0].length - before));
    this.pending = {
      entry,
      parts: [beforePart, overlapPiece],
      mixStart: (overlapStartFrame - before) / this.sampleRate,
      overlapStart: overlapStartFrame / this.sampleRate,
      overlapEnd: overlapEndFrame / this.sampleRate,
    };
  }

  /** Finishes the pending excerpt, if any, with the start of the piece that follows its overlap. */
  finish(followingPiece) {
    if (!this.pending) return;
    const { entry, parts, mixStart, overlapStart, overlapEnd } = this.pending;
    const take = Math.min(this.frames, followingPiece[0].length);
    const after = followingPiece.map((channel) => channel.subarray(0, take));
    entry.excerpt = {
      channels: joinParts([...parts, after], this.channelCount),
      sampleRate: this.sampleRate,
      mixStart,
      overlapStart,
      overlapEnd,
    };
    this.pending = null;
  }

  /** Whether the next piece is needed whole (to finish an excerpt) or only at its end. */
  get waiting() {
    return this.pending !== null;
  }
}

module.exports = { ExcerptCollector, DEFAULT_EXCERPT_SECONDS };
