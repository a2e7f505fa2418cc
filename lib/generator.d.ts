// Type declarations of segue/lib/generator: deterministic example tracks.

import type { JsTransitionSource } from '../index.js';

export interface GenerateTrackOptions {
  /** Tempo, 30 to 300 (default 124). */
  bpm?: number;
  /** "A minor", "Am", "F# major", "Eb", "c#m" (default "A minor"). */
  key?: string;
  /** Length cap in seconds: as many whole bars as fit (default 90). Ignored when `bars` is given. */
  seconds?: number;
  /** Length in bars, a whole number of at least 1. */
  bars?: number;
  /** A whole number; the seed picks the groove and the noise in the hits (default 1). */
  seed?: number;
  /** Hz, a whole number from 8000 to 384000 (default 48000). */
  sampleRate?: number;
  /** 1 or 2 (default 2). */
  channels?: 1 | 2;
  /** A whole number from 2 to 12 (default 4). */
  beatsPerBar?: number;
}

/** A generated track: a valid `renderTransition` source with its structure. */
export interface GeneratedTrack extends JsTransitionSource {
  beatsPerBar: number;
  bars: number;
  /** The key's name, e.g. "F# minor". */
  key: string;
}

/**
 * Generates one example track of drums, bass and chords with its exact beat
 * and downbeat times; the result depends on nothing but the options. Throws
 * an Error naming the bad option when one is out of range.
 */
export function generateTrack(options?: GenerateTrackOptions): GeneratedTrack;

/**
 * One arrangement whose tempo steps by `ratio` (0.5 to 2) on bar `stepBar`
 * (1 to bars - 1): the track `options` describe up to that bar, the same
 * arrangement at bpm × ratio after it. `bpm` in the result is the tempo
 * before the step; `changeSeconds` is where it falls.
 */
export function generateTempoStep(
  options: GenerateTrackOptions,
  stepBar: number,
  ratio: number,
): GeneratedTrack & { changeSeconds: number };

/** The groove a seed picks: a bass pattern index and the hat accent (0.7 to 1). */
export function grooveOf(seed: number): { pattern: number; accent: number };

/** Parses a key name ("A minor", "Am", "F# major", "Eb", "c#m"); throws on anything else. */
export function parseKey(text: string): { tonic: number; mode: 'major' | 'minor'; name: string };
