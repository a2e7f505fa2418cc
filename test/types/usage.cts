// Compiled with `tsc -p test/types` as a CommonJS module under `nodenext`,
// through the package's own name (its `require` entry): the declarations
// must accept every documented use and reject the misuses marked below.
import segue = require('segue');
import { analyzeTrack, createAudioWriter, decodeAudio, limits, probeAudio, renderTransition, resampleAudio } from 'segue';
import type { AudioErrorCode, AudioWriter, DecodedAudio } from 'segue';
import type { JsAnalysisSource, JsTrackAnalysis, SegueLimits, JsRegionConstraint, JsTransitionOptions, JsTransitionResult, JsTransitionSource, TransitionStrategy } from 'segue';
import { generateTrack } from 'segue/lib/generator';

const rate = 4000;
const tone = new Float32Array(rate * 4).map((_, i) => 0.1 * Math.sin(i / 10));
const source: JsTransitionSource = {
  channels: [tone, tone.slice()],
  sampleRate: rate,
  bpm: 120,
  beats: [0, 0.5, 1, 1.5],
  downbeats: [0],
};
const window: JsRegionConstraint = { startEarliest: 1, startLatest: 2 };
const options: JsTransitionOptions = {
  outgoing: window,
  incoming: { endEarliest: 2, endLatest: 3 },
  beatLengths: [4, 8],
  duckCurve: [1, 0.5],
  diagnostics: true,
};
// A field set to undefined counts as absent, also under exactOptionalPropertyTypes.
const unset: JsTransitionOptions = { outgoing: undefined, incoming: { startEarliest: undefined }, diagnostics: undefined };

async function use(): Promise<number> {
  const generated = generateTrack({ bpm: 126, key: 'F# minor', seconds: 30, seed: 3, sampleRate: 8000, channels: 1 });
  const result: JsTransitionResult = await renderTransition(generated, source, options);
  if (result.rendered) {
    const strategy: TransitionStrategy = result.strategy;
    const first: Float32Array | undefined = result.channels[0];
    const numbers: number[] = [
      result.sampleRate, result.duration, result.beats, result.outgoingStart, result.incomingStart,
      result.outgoingResume, result.incomingResume, result.outgoingTempoRatio, result.incomingTempoRatio,
      result.targetBpm,
    ];
    return strategy.length + (first?.length ?? 0) + numbers.length + result.summary.length;
  }
  const reason: string = result.rejected;
  // @ts-expect-error a rejected transition has no channels
  const none: Float32Array = result.channels[0];
  await segue.renderTransition(source, source, unset);
  return reason.length + (none ? 1 : 0);
}

// @ts-expect-error channels are Float32Arrays, not plain numbers
const plain: JsTransitionSource = { ...source, channels: [[0, 1]] };
// @ts-expect-error every field of a source is required
const partial: JsTransitionSource = { channels: [tone], sampleRate: rate, beats: [], downbeats: [] };
// @ts-expect-error the options object is required (the binding reads its fields)
renderTransition(source, source);
// @ts-expect-error diagnostics is a boolean
const wrong: JsTransitionOptions = { diagnostics: 1 };
const ceiling: number = limits.peakCeilingDb + limits.defaultBeatLengths[0]!;
const bounds: SegueLimits = segue.limits;
// @ts-expect-error the limits are read-only
limits.maxTrackSeconds = 10;
// @ts-expect-error the default beat lengths are read-only
limits.defaultBeatLengths.push(64);
// @ts-expect-error the result has no property of another name
renderTransition(source, source, {}).then((r) => r.render);
// @ts-expect-error the strategy is one of the five names
const invented: TransitionStrategy = 'hard cut';
// @ts-expect-error a generated track has one or two channels
generateTrack({ channels: 3 });

export { use, plain, partial, wrong, invented, ceiling, bounds };

async function analyse(): Promise<JsTransitionResult> {
  const whole: JsAnalysisSource = { channels: [tone], sampleRate: rate };
  const analysis: JsTrackAnalysis = await analyzeTrack(whole, { beatsPerBar: 4 });
  const name: string | undefined = analysis.key?.name;
  const cue: number = analysis.cues.mixIn + analysis.cues.mixOut + analysis.confidence.key + analysis.loudnessLufs;
  const changes: number[] = analysis.tempoChanges.map((change) => change.time + change.bpm + (name ? cue : 0));
  await analyzeTrack(whole, { beatsPerBar: undefined });
  await segue.analyzeTrack(whole);
  // @ts-expect-error the key may be null
  analysis.key.name;
  // The result plugs straight into renderTransition.
  const { bpm, beats, downbeats } = analysis;
  return renderTransition({ ...whole, bpm, beats, downbeats }, { ...whole, bpm, beats: changes, downbeats }, {});
}

async function codecs(): Promise<number> {
  const decoded: DecodedAudio = await decodeAudio('song.flac');
  const fromBytes: DecodedAudio = await decodeAudio(new Uint8Array(8));
  const names: string[] = [decoded.format.container, fromBytes.format.codec];
  const probed = await probeAudio('song.mp3');
  const length: number | null = probed.frames;
  const exact: boolean = probed.framesExact;
  // @ts-expect-error frames may be null
  const sure: number = probed.frames;
  const writer: AudioWriter = await createAudioWriter('mix.opus', { sampleRate: decoded.sampleRate, channels: 2, sampleFormat: '24' });
  await writer.write(decoded.channels);
  const frames: number = await writer.close();
  await writer.abort();
  const resampled: Float32Array[] = await resampleAudio(decoded.channels, 44100, 48000);
  const code: AudioErrorCode = 'Truncated';
  // @ts-expect-error a number is not an input
  await decodeAudio(42);
  // @ts-expect-error 8-bit is not an output sample format
  await createAudioWriter('x.wav', { sampleRate: 8000, channels: 1, sampleFormat: '8' });
  // @ts-expect-error the rates are required
  await resampleAudio(decoded.channels, 44100);
  return frames + resampled.length + names.length + code.length + writer.sampleRate + (length ?? 0) + Number(exact) + sure;
}
void codecs;
