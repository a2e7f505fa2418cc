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
 * its fields may be left out or undefined. When the calling thread's
 * environment goes away (process.exit(), worker.terminate()) with calls in
 * flight, their work is cancelled or stopped early and the promise rejects
 * with an AbortError (`code` "Cancelled").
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
  /** Most channels a render can have; a track with more is refused when the call is made. */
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
  /** Where the analysis splits the spectrum into low, mid and high bands, Hz. */
  readonly lowSplitHz: number;
  readonly highSplitHz: number;
  /** Overlap lengths in beats, in the order they are tried. */
  readonly defaultBeatLengths: readonly number[];
  /** Where the strategies move their filters, as fractions of the overlap (0 its first frame, 1 its last). */
  readonly filterSweeps: {
    /** "bass swap": the low end changes hands. */
    readonly bassSwap: SweepSpan;
    /** "filtered blend": the incoming high-pass opens. */
    readonly blendHighpass: SweepSpan;
    /** "filtered blend": the outgoing low-pass closes. */
    readonly blendLowpass: SweepSpan;
  };
}

export interface SweepSpan {
  readonly from: number;
  readonly to: number;
}

export const limits: SegueLimits;

/** Container and codec as libsndfile names them. */
export interface AudioFormatName {
  /** "WAV (Microsoft)", "WAVEX (Microsoft)", "FLAC (Free Lossless Audio Codec)", "OGG (OGG Container format)", "MPEG-1/2 Audio", ... */
  container: string;
  /** "Signed 16 bit PCM", "32 bit float", "IMA ADPCM", "Vorbis", "Opus", "MPEG Layer III", ... */
  codec: string;
}

/** A decoded file: planar samples scaled to [-1, 1) for integer formats. */
export interface DecodedAudio {
  /** One Float32Array per channel, each `frames` long, each over a buffer of its own. */
  channels: Float32Array[];
  /** Hz. Opus decodes at 8, 12, 16, 24 or 48 kHz. */
  sampleRate: number;
  /** Samples per channel; exact for MP3 files with a LAME/Xing length tag. */
  frames: number;
  format: AudioFormatName;
}

/**
 * What a rejected promise of decodeAudio, createAudioWriter or an
 * AudioWriter step carries in `code`; the message names the file (or
 * "buffer") and what is wrong. Host failures use the Node-API status texts
 * ("Cancelled", "GenericFailure", ...) as renderTransition does.
 */
export type AudioErrorCode =
  | 'Unreadable'
  | 'NotAudio'
  | 'UnsupportedFormat'
  | 'UnsupportedCodec'
  | 'InvalidHeader'
  | 'Truncated'
  | 'TooLong'
  | 'DecodeFailed'
  | 'InvalidArgument'
  | 'WriteFailed'
  | 'OutOfMemory';

/**
 * Decodes WAV (PCM, float, ADPCM, the extensible variants), FLAC, Ogg
 * Vorbis, Ogg Opus or MP3 off the JavaScript thread. `input` is a file path
 * or the file's bytes (copied before the call returns). Throws
 * synchronously (`code` "InvalidArg") for any other input; AAC/M4A rejects
 * with `code` "UnsupportedFormat" and how to convert it.
 */
export function decodeAudio(input: string | Uint8Array | ArrayBuffer): Promise<DecodedAudio>;

/** What probeAudio reports without decoding. */
export interface AudioProbe {
  channels: number;
  /** Hz, as decodeAudio will return it. */
  sampleRate: number;
  /** The count the file records, or the library's estimate (`framesExact` false), or null when it records none. */
  frames: number | null;
  /** Whether `frames` is what decodeAudio will return (unless the coded data turns out cut). */
  framesExact: boolean;
  format: AudioFormatName;
}

/**
 * Reads a file's header (and, for Ogg, its last page) off the JavaScript
 * thread. Input and errors as decodeAudio's; a cut inside FLAC or MP3 data
 * only shows when the file is decoded.
 */
export function probeAudio(input: string | Uint8Array | ArrayBuffer): Promise<AudioProbe>;

export interface AudioWriterOptions {
  /** Hz of the samples given to `write`, a whole number. */
  sampleRate: number;
  /** 1 to 255 (the codec may allow fewer: MP3 holds 1 or 2). */
  channels: number;
  /** For .wav ("16", "24", "32f") and .flac ("16", "24"); default "16". */
  sampleFormat?: '16' | '24' | '32f' | 16 | 24;
}

/**
 * An open output file. Steps run one at a time in call order, each off the
 * JavaScript thread; `write` copies its channels before it returns.
 */
export interface AudioWriter {
  readonly path: string;
  /** The rate the file holds: the options' rate, or 48000 where Opus or MP3 cannot hold that. */
  readonly sampleRate: number;
  readonly channels: number;
  readonly format: AudioFormatName;
  /**
   * Appends planar samples: `channels` Float32Arrays of one (any) length.
   * NaN is written as silence and ±Infinity as ±full scale; 16- and 24-bit
   * formats store the nearest step (halves away from zero).
   */
  write(channels: Float32Array[]): Promise<void>;
  /** Finishes the file; resolves with the frames it holds (at `sampleRate`). */
  close(): Promise<number>;
  /** Closes and removes the file unless `close` completed it. Never rejects. */
  abort(): Promise<void>;
}

/**
 * Opens `path` for writing in the format its extension names: .wav, .flac,
 * .ogg/.oga (Vorbis), .opus or .mp3.
 */
export function createAudioWriter(path: string, options: AudioWriterOptions): Promise<AudioWriter>;

/**
 * Converts planar channels from `fromRate` to `toRate` (whole Hz) off the
 * JavaScript thread with libsoxr (very high quality, delay removed):
 * exactly ceil(length * toRate / fromRate) frames per channel.
 */
export function resampleAudio(channels: Float32Array[], fromRate: number, toRate: number): Promise<Float32Array[]>;

/** A whole decoded track for analysis. */
export interface JsAnalysisSource {
  /** Planar PCM, one Float32Array per channel (1 to 64), all of one length; at most 20 minutes. NaN and infinities read as silence. */
  channels: Float32Array[];
  /** Samples per second, 1000 to 384000. */
  sampleRate: number;
}

export interface JsAnalysisOptions {
  /** Beats in a bar, a whole number from 2 to 12; default 4. */
  beatsPerBar?: number | undefined;
}

export interface JsTrackKey {
  /** "A minor", "Db major", ... */
  name: string;
  /** The Camelot wheel code: "8A" for A minor, "8B" for C major. */
  camelot: string;
}

export interface JsTrackAnalysis {
  /** Tempo of the grid (of the longest steady stretch when the tempo changes); 0 when the track has no pulse. */
  bpm: number;
  /** Beat times in seconds, increasing, not below 0: a constant grid fitted to the whole track, or one per steady stretch with the tracker's beats where the tempo ramps or drifts between them. */
  beats: number[];
  /** The beats that start bars. */
  downbeats: number[];
  beatsPerBar: number;
  /** null for silence. */
  key: JsTrackKey | null;
  /** Integrated loudness (EBU R128), not below -70. */
  loudnessLufs: number;
  /** RMS level of each bar in dBFS (floored at -120), one per downbeat. */
  barEnergy: number[];
  /** Seconds, each on a downbeat: where the body starts (good for mixing in) and where it ends before an outro or fade (good for mixing out). 0 and the duration when there are no downbeats. */
  cues: { mixIn: number; mixOut: number };
  /**
   * Each 0 (no evidence) to 1. `tempo`: the share of the tracker's beats on
   * the fitted grid (regular spacing alone, so even DC reads high). `beats`:
   * how far the onset strength at the beats leads the strength between them
   * (5 dB or more reads 1). Noise, DC and drones read under 0.3 (brown noise
   * up to about 0.22, with `tempo` under 0.65), real recordings with a beat
   * from 0.2; the command line mixes on a grid from 0.3, or from 0.15 when
   * `tempo` is 0.8 or more, and a caller should judge the same way.
   */
  confidence: { tempo: number; beats: number; downbeats: number; key: number };
  /** Where the tempo really changes: from `time` (seconds) on the track plays at `bpm`. Empty for a steady tempo. */
  tempoChanges: { time: number; bpm: number }[];
}

/**
 * Analyses a whole track off the JavaScript thread: tempo and beat grid,
 * downbeats, key, loudness, per-bar levels and cue windows. Invalid
 * arguments throw synchronously (`code` "InvalidArg"); the promise rejects
 * only when the analysis itself fails. The input arrays may be reused as
 * soon as the call returns. `bpm`, `beats` and `downbeats` plug straight
 * into renderTransition.
 */
export function analyzeTrack(source: JsAnalysisSource, options?: JsAnalysisOptions): Promise<JsTrackAnalysis>;
