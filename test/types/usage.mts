// Compiled with `tsc -p test/types` as an ES module under `nodenext`,
// through the package's `import` entry: named imports, the default export
// and the generator subpath.
import segue, { limits, renderTransition } from 'segue';
import type { JsTransitionResult } from 'segue';
import { generateTrack } from 'segue/lib/generator';

const outgoing = generateTrack({ bpm: 124, seconds: 30, sampleRate: 8000 });
const incoming = generateTrack({ bpm: 128, key: 'C major', seconds: 30, sampleRate: 8000, seed: 2 });
const result: JsTransitionResult = await renderTransition(outgoing, incoming, { beatLengths: [16] });
const again: JsTransitionResult = await segue.renderTransition(outgoing, incoming, {});
export const summary: string = result.rendered ? result.summary : result.rejected;
export const same: boolean = again.rendered === result.rendered && limits === segue.limits;

// @ts-expect-error the package exports no name of this kind
import { renderTransitions } from 'segue';
export { renderTransitions };
