'use strict';

// Appends pieces of tracks and rendered overlaps to a mix at one sample rate
// and channel count, writing them to a sink (an audio file being written)
// as they come. Without a sink nothing is kept but the frame count and the
// stretches a caller asks for.

const { UsageError } = require('./errors');
const { mapChannels, resampleRange } = require('./audio');

/** The mix's rate: the one most tracks share; on a tie the second track's, the rate the engine renders the first overlap at. */
function chooseSampleRate(rates) {
  const counts = new Map();
  for (const rate of rates) counts.set(rate, (counts.get(rate) || 0) + 1);
  let best = rates.length > 1 ? rates[1] : rates[0];
  for (const [rate, count] of counts) if (count > counts.get(best)) best = rate;
  return best;
}

/** The mix's channel count: the widest track's; every other track must match it or be mono. */
function chooseChannelCount(probes, names) {
  const count = Math.max(...probes.map((probe) => probe.channels));
  const widest = names[probes.findIndex((probe) => probe.channels === count)];
  probes.forEach((probe, index) => {
    if (probe.channels !== 1 && probe.channels !== count) {
      throw new UsageError(
        `${names[index]} has ${probe.channels} channels and ${widest} has ${count}; tracks must share a channel count or be mono`,
      );
    }
  });
  return count;
}

class MixWriter {
  /**
   * sink: { write(channels): Promise } or null; `reachFrames`: how much
   * of a piece's edge (in frames of the mix) a caller without a sink needs.
   */
  constructor({ sink, sampleRate, channelCount, reachFrames = 0 }) {
    this.sink = sink;
    this.sampleRate = sampleRate;
    this.channelCount = channelCount;
    this.reachFrames = reachFrames;
    this.frames = 0;
  }

  /** The mix's length so far in seconds: where the next piece will start. */
  get seconds() {
    return this.frames / this.sampleRate;
  }

  /**
   * Appends frames [start, end) of `channels` (at `rate`, any channel count
   * the mix can take) and resolves with the piece as the mix holds it. Without a
   * sink only the edge `keep` names ('tail' or 'head', `reachFrames` of it)
   * is converted: converting a sub-range gives those frames of the whole
   * piece (exactly at equal rates, and to well below one 16-bit step where
   * the resampler's filters run over a shorter window).
   * `shape(piece, firstFrame)`, when given, changes the piece as the mix
   * holds it before it is written (the joins' gain ramps): firstFrame is the
   * piece's first frame on its track at the mix's rate.
   */
  async append(channels, rate, start, end, keep = 'all', shape = null) {
    const length = rate === this.sampleRate ? end - start : Math.round((end * this.sampleRate) / rate) - Math.round((start * this.sampleRate) / rate);
    const reach = Math.ceil((this.reachFrames * rate) / this.sampleRate) + 2;
    let from = start;
    let to = end;
    if (!this.sink && keep === 'tail') from = Math.max(start, end - reach);
    if (!this.sink && keep === 'head') to = Math.min(end, start + reach);
    let piece = mapChannels(await resampleRange(channels, rate, this.sampleRate, from, to), this.channelCount);
    if (shape) piece = shape(piece, Math.round((from * this.sampleRate) / rate));
    if (this.sink) await this.sink.write(piece);
    this.frames += length;
    return piece;
  }
}

module.exports = { MixWriter, chooseSampleRate, chooseChannelCount };
