// Compiled with `tsc -p test/types` as a CommonJS module under `nodenext`,
// through the package's own name: the stitching declarations accept the
// documented uses and reject the misuses marked below.
import { renderTransition } from 'segue';
import type { JsTransitionSource } from 'segue';
import { fitRamps, joinPieces, planJoins, shapeIncoming, shapeOutgoing, shapeOverlap, stitch, STITCH_DEFAULTS } from 'segue/lib/stitch';
import type { StitchJoins, StitchTrack } from 'segue/lib/stitch';

declare const outgoing: JsTransitionSource;
declare const incoming: JsTransitionSource;

async function seamless(): Promise<number> {
  const result = await renderTransition(outgoing, incoming, {});
  const { head, overlap, tail, joins } = await stitch(outgoing, incoming, result, { rampSeconds: 1.5, stretchedEdgeSeconds: 0.05 });
  const planned: StitchJoins = await planJoins(outgoing, incoming, result, { outgoingEndFrame: 10, incomingResumeFrame: 20 });
  const track: StitchTrack = { channels: head, sampleRate: joins.sampleRate };
  const pieces: Float32Array[][] = [
    shapeOutgoing(planned, track.channels, track.sampleRate, 0),
    await shapeOverlap(planned, overlap, outgoing, incoming),
    shapeIncoming(planned, tail, joins.sampleRate, planned.end.frame),
  ];
  const mix: Float32Array[] = joinPieces(head, overlap, tail);
  const flags: boolean[] = [joins.start.stretched, joins.end.stretched];
  // The first track came in by no transition; a later one by the previous.
  const [first, leaving] = fitRamps(null, planned);
  const [cameIn]: [StitchJoins, StitchJoins] = fitRamps(planned, leaving);
  const bands: (Float32Array[] | null)[] = [cameIn.end.lowBand, leaving.start.lowBand];
  const none: null = first;
  // @ts-expect-error: the options take seconds as numbers
  await stitch(outgoing, incoming, result, { rampSeconds: '1' });
  // @ts-expect-error: the plan is a promise, not the joins themselves
  const unawaited: StitchJoins = planJoins(outgoing, incoming, result);
  // @ts-expect-error: a piece needs its first frame
  shapeOutgoing(planned, head, 44100);
  // @ts-expect-error: the track's leaving joins are required
  fitRamps(planned);
  return (
    unawaited.frames + pieces.length + mix.length + flags.length + bands.length + (none ?? 0) + joins.start.gain +
    STITCH_DEFAULTS.stretchedCrossfadeSeconds + STITCH_DEFAULTS.stretchedSettleSeconds + leaving.start.rampSeconds
  );
}
void seamless;
