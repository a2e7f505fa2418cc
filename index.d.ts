// Type declarations of the Segue addon, one section per export. The ES
// module entry (index.d.mts) re-exports everything declared here.

// renderTransition

/** One decoded track: a slice of at most 90 seconds around the overlap. */
export interface JsTransitionSource {
  /** Planar PCM, one Float32Array per channel, all of one length (> 0). */
  channels: Float32Array[];
  /** Samples per second; at least 1000, fractions are truncated. */
  sampleRate: number;
  /** Tempo in beats per minute (finite and positive). */
  bpm: number;
  /** Beat times in seconds from the start of the slice, increasing, not below 0. */
  beats: number[];
  /** Downbeat times in seconds from the start of the slice, increasing, not below 0. */
  downbeats: number[];
}

/**
 * Where the transition may lie on one track, in seconds of that track. A
 * window applies only when both of its bounds are given.
 */
export interface JsRegionConstraint {
  startEarliest?: number | undefined;
  startLatest?: number | undefined;
  endEarliest?: number | undefined;
  endLatest?: number | undefined;
}

export interface JsTransitionOptions {
  /** Where the transition may lie on the outgoing track. */
  outgoing?: JsRegionConstraint | undefined;
  /** Where the incoming track may enter and where the overlap may end on it. */
  incoming?: JsRegionConstraint | undefined;
  /** The transition lengths in beats to consider; empty means all. */
  beatLengths?: number[] | undefined;
  /** Ducking curve laid evenly over the whole outgoing track. */
  duckCurve?: number[] | undefined;
  /** Adds the chosen candidate's scores to the summary. */
  diagnostics?: boolean | undefined;
}

/** The mixing technique of a rendered transition. */
export type TransitionStrategy =
  | 'equal-power crossfade'
  | 'beatmatched crossfade'
  | 'bass swap'
  | 'filtered blend'
  | 'short fade';

/** A rendered transition: the overlap, the plan and the summary. */
export interface JsRenderedTransition {
  rendered: true;
  rejected: '';
  /** The rendered overlap, one Float32Array per channel, each over its own buffer. */
  channels: Float32Array[];
  /** Hz, a whole number. */
  sampleRate: number;
  /** Seconds. */
  duration: number;
  /** Length of the transition in beats. */
  beats: number;
  strategy: TransitionStrategy;
  /** Seconds into the outgoing track where the transition starts. */
  outgoingStart: number;
  /** Seconds into the incoming track where it enters. */
  incomingStart: number;
  /** Seconds into the outgoing track just past the material the transition used. */
  outgoingResume: number;
  /** Seconds into the incoming track where its playback continues. */
  incomingResume: number;
  outgoingTempoRatio: number;
  incomingTempoRatio: number;
  targetBpm: number;
  /** Human-readable explanation of the choice. */
  summary: string;
}

/** The engine found no acceptable transition: `rejected` says why; nothing else is set. */
export interface JsRejectedTransition {
  rendered: false;
  rejected: string;
  channels: [];
  sampleRate: 0;
  duration: 0;
  beats: 0;
  strategy: '';
  outgoingStart: 0;
  incomingStart: 0;
  outgoingResume: 0;
  incomingResume: 0;
  outgoingTempoRatio: 1;
  incomingTempoRatio: 1;
  targetBpm: 0;
  summary: '';
}

/**
 * The resolved value: the same fifteen properties, in this order, whether a
 * transition was rendered or rejected; `rendered` tells them apart.
 */
export type JsTransitionResult = JsRenderedTransition | JsRejectedTransition;

/**
 * Plans and renders a transition from `outgoing` into `incoming` off the
 * JavaScript thread. Invalid arguments throw synchronously (an Error whose
 * `code` names the Node-API status, e.g. "InvalidArg"); engine failures
 * resolve with `rendered` false. The input arrays may be reused as soon as
 * the call returns. The options object is required (`{}` for none); each of
 * its fields may be left out or undefined.
 */
export function renderTransition(
  outgoing: JsTransitionSource,
  incoming: JsTransitionSource,
  options: JsTransitionOptions,
): Promise<JsTransitionResult>;

/**
 * The engine's fixed numbers, read from its own defaults: what a caller needs
 * to cut slices and check a request before calling `renderTransition`.
 * Frozen; times in seconds.
 */
export interface SegueLimits {
  /** Longest track a call accepts; a longer one throws. */
  readonly maxTrackSeconds: number;
  /** Lowest sample rate a call accepts, Hz; a lower one throws. */
  readonly minSampleRate: number;
  /** Most channels a render can have; more are rejected by the loudness meter. */
  readonly maxChannels: number;
  /** Shortest overlap, in output seconds. */
  readonly minOverlapSeconds: number;
  /** Longest overlap, in output seconds. */
  readonly maxOverlapSeconds: number;
  /** A transition starts at most this long before the end of the outgoing track. */
  readonly outgoingSearchSeconds: number;
  /** The incoming track is entered at most this far in. */
  readonly incomingSearchSeconds: number;
  /** Outgoing audio always left after the material the overlap uses. */
  readonly outgoingTailMarginSeconds: number;
  /** Largest |tempo ratio - 1| the tempo match accepts; beyond it both tracks play at their own tempo. */
  readonly maxTempoRatioDeviation: number;
  /** Peak ceiling of the rendered overlap, dBFS. */
  readonly peakCeilingDb: number;
  /** Overlap lengths in beats, in the order they are tried. */
  readonly defaultBeatLengths: readonly number[];
}

export const limits: SegueLimits;
