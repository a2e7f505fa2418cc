// Type declarations of segue/lib/stitch: seamless joins between two tracks
// and the overlap renderTransition rendered for them.

import type { JsTransitionResult } from '../index.js';

/** Planar audio: one Float32Array per channel, all of one length. */
export interface StitchTrack {
  channels: Float32Array[];
  /** Hz, a positive whole number; may differ from the render's. */
  sampleRate: number;
}

export interface StitchOptions {
  /** Seconds over which each track glides to and from its edge gain (default 1). */
  rampSeconds?: number;
  /** Seconds of an unstretched edge of the overlap blended into its source (default 0.1). */
  crossfadeSeconds?: number;
  /** Seconds of an unstretched edge the gain is measured over (default 0.3). */
  edgeSeconds?: number;
  /** Seconds of a time-stretched edge blended into its source (default 0.01). */
  stretchedCrossfadeSeconds?: number;
  /** Seconds of a time-stretched edge the gain is measured over (default 0.3), past its settling stretch. */
  stretchedEdgeSeconds?: number;
  /** Seconds next to a time-stretched join over which the overlap follows the source's level (default 0.2). */
  stretchedSettleSeconds?: number;
  /** Frame (at the outgoing track's rate) where the outgoing track is left. */
  outgoingEndFrame?: number;
  /** Frame (at the incoming track's rate) where the incoming track resumes. */
  incomingResumeFrame?: number;
}

/** One join as planned: where it is on its track and what the render did there. */
export interface StitchJoin {
  /** Frame on the track, at the track's own rate: the outgoing track's end, or the incoming track's resume point. */
  frame: number;
  /** The track's rate in Hz. */
  sampleRate: number;
  /** `frame` in seconds of the track. */
  seconds: number;
  /** Source seconds the render consumed per overlap second: 1 unstretched, above 1 stretched to play faster. */
  sourceRate: number;
  stretched: boolean;
  /** The level the render left at this edge against the source, linear, in (0, 1]. */
  gain: number;
  /** Frames of the overlap's edge blended into the source, at the render's rate. */
  crossfadeFrames: number;
  /** Seconds of the glide in the track next to this join (rampSeconds, or less after fitRamps). */
  rampSeconds: number;
  /** Frames next to a stretched join over which the overlap follows the source's level (0 unstretched). */
  settleFrames: number;
  /** Frames the edge gain was read over, past settleFrames. */
  windowFrames: number;
  /**
   * Where the render dropped the source's band below 20 Hz (a DC offset or
   * infrasonic wander) and it is large enough to matter: that band under
   * the overlap's outer frames, per channel, from the join inward, which
   * shapeOverlap puts back fading towards the inside. Null elsewhere.
   */
  lowBand: Float32Array[] | null;
}

export interface StitchJoins {
  /** The render's rate, channel count and overlap length in frames. */
  sampleRate: number;
  channels: number;
  frames: number;
  rampSeconds: number;
  /** Where the overlap starts: outgoing track up to here, then the overlap. */
  start: StitchJoin;
  /** Where the overlap ends: the incoming track continues from here. */
  end: StitchJoin;
}

/**
 * Measures the gain the render left at each edge of the overlap and plans
 * both joins. Asynchronous because the source under each edge is converted
 * to the render's rate by the addon's resampler. Rejects with a TypeError
 * for malformed arguments or a result that was not rendered.
 */
export function planJoins(
  outgoing: StitchTrack,
  incoming: StitchTrack,
  result: JsTransitionResult,
  options?: StitchOptions,
): Promise<StitchJoins>;

/**
 * A piece of the outgoing track shaped for the first join: unity, then a
 * glide to the start edge gain over the last rampSeconds. `firstFrame` is
 * the piece's first frame on the outgoing track at `sampleRate` (the piece's
 * own rate). Returns new channels; the input is not changed.
 */
export function shapeOutgoing(
  joins: StitchJoins,
  channels: Float32Array[],
  sampleRate: number,
  firstFrame: number,
): Float32Array[];

/** A piece of the incoming track shaped for the second join: the end edge gain at the resume point, back to unity over rampSeconds. */
export function shapeIncoming(
  joins: StitchJoins,
  channels: Float32Array[],
  sampleRate: number,
  firstFrame: number,
): Float32Array[];

/**
 * The joins of the transition a track came in by and the one it leaves by,
 * with both glides on that track shortened in proportion where they would
 * overlap. Returns new records; a null `cameIn` (the first track) is
 * returned as is.
 */
export function fitRamps<T extends StitchJoins | null>(cameIn: T, leaving: StitchJoins): [T, StitchJoins];

/** The rendered overlap with both edges blended into the sources. Resolves with new channels at the render's rate. */
export function shapeOverlap(
  joins: StitchJoins,
  overlapChannels: Float32Array[],
  outgoing: StitchTrack,
  incoming: StitchTrack,
): Promise<Float32Array[]>;

/** The seamless mix's three pieces for whole tracks in memory, at the render's rate and channel count. */
export function stitch(
  outgoing: StitchTrack,
  incoming: StitchTrack,
  result: JsTransitionResult,
  options?: StitchOptions,
): Promise<{ head: Float32Array[]; overlap: Float32Array[]; tail: Float32Array[]; joins: StitchJoins }>;

/** Pieces joined end to end into new channels (every piece with the same channel count). */
export function joinPieces(...pieces: Float32Array[][]): Float32Array[];

export const STITCH_DEFAULTS: Readonly<{
  rampSeconds: number;
  crossfadeSeconds: number;
  edgeSeconds: number;
  stretchedCrossfadeSeconds: number;
  stretchedEdgeSeconds: number;
  stretchedSettleSeconds: number;
}>;
