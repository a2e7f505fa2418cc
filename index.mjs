// The ES module entry: the same addon object as `require('segue')`, with
// its exports as static names. A name the loaded addon lacks is undefined.
import segue from './index.js';

export const { renderTransition, limits, decodeAudio, probeAudio, createAudioWriter, resampleAudio, analyzeTrack } = segue;
export default segue;
