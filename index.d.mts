// Type declarations of the ES module entry: the same names as the CommonJS
// entry (index.d.ts, where every export is declared), plus the default
// export, which is the whole addon object.
import * as segue from './index.js';

export * from './index.js';
export default segue;
