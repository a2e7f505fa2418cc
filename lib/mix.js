'use strict';

// Builds a continuous mix of N tracks with one engine-rendered transition
// per consecutive pair, and writes it as one audio file piece by piece:
//
//   track 1 up to overlap 1, overlap 1, track 2 from where overlap 1 left
//   it up to overlap 2, overlap 2, ... , the last track to its end.
//
// Only two tracks are in memory at a time. Each transition is planned by
// the engine on slices of its tracks (transition.js); its answer is mapped
// back onto the full tracks before anything is written (mix-writer.js), and the
// stretch around each overlap is kept for the report (excerpts.js).
//
// The joins are made seamless (stitch.js): each track glides to the level the
// render left at the overlap's edge and back, and the overlap's outer edges
// blend into the source under them. The frames where the pieces meet are the
// ones the engine cut; only the samples next to them change.

const { UsageError } = require('./errors');
const { checkTracks, checkTransition } = require('./preflight');
const { renderPair } = require('./transition');
const { MixWriter, chooseSampleRate, chooseChannelCount } = require('./mix-writer');
const { ExcerptCollector, DEFAULT_EXCERPT_SECONDS } = require('./excerpts');
const { planJoins, shapeOutgoing, shapeIncoming, shapeOverlap, fitRamps } = require('./stitch');
const { transitionView } = require('./transition-view');

function pairLabel(names, index) {
  return `transition ${index + 1} (${names[index]} -> ${names[index + 1]})`;
}

/** Everything the engine would refuse, checked for every track and transition before the first is rendered. */
function checkMix(probes, names, transitions, limits) {
  checkTracks(probes, names, limits);
  const seconds = (probe) => probe.frames / probe.sampleRate;
  for (let index = 0; index < probes.length - 1; index += 1) {
    const tracks = {
      outgoing: { name: names[index], seconds: seconds(probes[index]) },
      incoming: { name: names[index + 1], seconds: seconds(probes[index + 1]) },
    };
    checkTransition(transitions[index] || {}, tracks, pairLabel(names, index), limits);
  }
}

function trackInfo(track, name, mixStart) {
  return { name, duration: track.channels[0].length / track.sampleRate, beats: track.beats, downbeats: track.downbeats, mixStart };
}

/**
 * Runs the whole mix.
 *
 * entries: [{ name, probe(): { channels, sampleRate, frames }, load(): track }]
 *   where a track is { channels, sampleRate, bpm, beats, downbeats }; both
 *   may answer with a promise.
 * transitions: one per pair, each { outgoing?, incoming? (regions
 *   { start?: [a, b], end?: [a, b] } in full-track seconds), beatLengths?,
 *   duckCurve? }.
 * engine: { renderTransition, limits }, as engine.js loads them.
 * writer(channels, sampleRate): resolves with a sink with write(channels),
 *   close() and abort() (each may answer with a promise), or null to write
 *   nothing.
 * keepOverlaps: keep each rendered overlap (for writing it separately).
 * excerptSeconds: context kept around each overlap for the report, or 0;
 *   with context, each transition also gets its view (transition-view.js).
 * onProgress(event): { kind: 'start' | 'transition' | 'done', ... }.
 */
async function runMix({
  entries,
  transitions,
  diagnostics = false,
  engine,
  writer = () => null,
  keepOverlaps = false,
  excerptSeconds = DEFAULT_EXCERPT_SECONDS,
  onProgress = () => {},
}) {
  if (entries.length < 2) throw new UsageError('a mix needs at least two tracks');
  const names = entries.map((entry) => entry.name);
  const probes = [];
  for (const entry of entries) probes.push(await entry.probe());
  checkMix(probes, names, transitions, engine.limits);
  const sampleRate = chooseSampleRate(probes.map((probe) => probe.sampleRate));
  const channelCount = chooseChannelCount(probes, names);
  const excerptFrames = Math.round(excerptSeconds * sampleRate);
  const sink = await writer(channelCount, sampleRate);
  const mix = new MixWriter({ sink, sampleRate, channelCount, reachFrames: excerptFrames });
  const excerpts = new ExcerptCollector({ frames: excerptFrames, sampleRate, channelCount });
  const total = entries.length - 1;
  onProgress({ kind: 'start', total, names });

  const tracks = [];
  const results = [];
  try {
    let current = await entries[0].load();
    let enteredAtFrame = 0;
    // The joins of the transition the current track came in by.
    let previousJoins = null;
    let mixStartOfTrack = 0;
    for (let index = 0; index < total; index += 1) {
      const next = await entries[index + 1].load();
      const pair = pairLabel(names, index);
      onProgress({ kind: 'transition', index, total, pair, stage: 'render' });
      // With a report, the render is repeated to tell the two tracks apart in it (overlap-parts.js).
      const separate = excerptFrames > 0;
      const request = transitions[index];
      const continues = index + 1 < total;
      const rendered = await renderPair({ current, next, request, enteredAtFrame, index, pair, diagnostics, engine, separate, continues });

      onProgress({ kind: 'transition', index, total, pair, stage: 'write', result: rendered.result });
      const planned = await planJoins(current, next, rendered.result, {
        outgoingEndFrame: rendered.headEndFrame,
        incomingResumeFrame: rendered.resumeFrame,
      });
      // A short stretch of the track between two overlaps holds both glides.
      const [cameIn, joins] = fitRamps(previousJoins, planned);
      const shapeHead = (piece, firstFrame) =>
        shapeOutgoing(joins, cameIn ? shapeIncoming(cameIn, piece, sampleRate, firstFrame) : piece, sampleRate, firstFrame);
      const headPiece = await mix.append(
        current.channels,
        current.sampleRate,
        enteredAtFrame,
        rendered.headEndFrame,
        excerpts.waiting ? 'all' : 'tail',
        shapeHead,
      );
      excerpts.finish(headPiece);
      const overlapStartFrame = mix.frames;
      const overlapChannels = await shapeOverlap(joins, rendered.overlap.channels, current, next);
      const overlapPiece = await mix.append(overlapChannels, rendered.overlap.sampleRate, 0, overlapChannels[0].length);

      tracks[index] = trackInfo(current, names[index], mixStartOfTrack);
      const entry = {
        index,
        outgoing: names[index],
        incoming: names[index + 1],
        result: rendered.result,
        slices: rendered.slices,
        outgoingDuration: tracks[index].duration,
        incomingDuration: next.channels[0].length / next.sampleRate,
        outgoingDownbeats: current.downbeats,
        incomingDownbeats: next.downbeats,
        outgoingBpm: rendered.bpms.outgoing,
        incomingBpm: rendered.bpms.incoming,
        notes: rendered.notes,
        mixOverlapStart: overlapStartFrame / sampleRate,
        mixOverlapEnd: mix.seconds,
      };
      if (keepOverlaps) entry.overlap = rendered.overlap;
      if (excerptFrames > 0) {
        // Measured now: only these two tracks are in memory.
        entry.view = transitionView({
          current,
          next,
          result: rendered.result,
          overlap: [entry.mixOverlapStart, entry.mixOverlapEnd],
          parts: rendered.overlap.parts && { ...rendered.overlap.parts, sampleRate: rendered.overlap.sampleRate },
          contextSeconds: excerptSeconds,
          splits: { lowSplitHz: engine.limits.lowSplitHz, highSplitHz: engine.limits.highSplitHz },
        });
      }
      results.push(entry);
      excerpts.begin(entry, headPiece, overlapPiece, overlapStartFrame, mix.frames);
      mixStartOfTrack = entry.mixOverlapStart;
      enteredAtFrame = rendered.resumeFrame;
      previousJoins = joins;
      current = next;
    }
    const cameIn = previousJoins;
    const tail = await mix.append(current.channels, current.sampleRate, enteredAtFrame, current.channels[0].length, 'head', (piece, firstFrame) =>
      shapeIncoming(cameIn, piece, sampleRate, firstFrame),
    );
    excerpts.finish(tail);
    tracks[total] = trackInfo(current, names[total], mixStartOfTrack);
    if (sink) await sink.close();
  } catch (error) {
    if (sink && sink.abort) await sink.abort();
    throw error;
  }
  onProgress({ kind: 'done', total });
  return {
    sampleRate,
    channels: channelCount,
    frames: mix.frames,
    duration: mix.seconds,
    tracks,
    transitions: results,
  };
}

module.exports = { runMix, DEFAULT_EXCERPT_SECONDS };
