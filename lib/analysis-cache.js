'use strict';

// Analyses remembered by the content of the file they came from: the key is
// the SHA-256 of the file's bytes, so a renamed or copied track is found
// again and an edited one is analysed afresh. One JSON file per track in the
// cache folder: --cache-dir, else $SEGUE_CACHE_DIR, else
// $XDG_CACHE_HOME/segue, else ~/.cache/segue. The cache only saves time:
// an unreadable or corrupt entry is analysed again, and a cache that cannot
// be written is skipped, never an error.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const crypto = require('node:crypto');

// Bumped when the stored analysis changes shape or meaning (2: beats
// confidence measures how the beats stand out; fades judged on the trend;
// 3: a grid the tracker put on loud off-beats moves onto the kick; 4: tempo
// steps inside a piece read from the onsets), so old entries are not read as
// new ones.
const FORMAT = 4;

function defaultCacheDir(env) {
  if (env.SEGUE_CACHE_DIR) return env.SEGUE_CACHE_DIR;
  if (env.XDG_CACHE_HOME) return path.join(env.XDG_CACHE_HOME, 'segue');
  return path.join(os.homedir(), '.cache', 'segue');
}

function sha256OfFile(file) {
  return new Promise((resolve, reject) => {
    const hash = crypto.createHash('sha256');
    fs.createReadStream(file)
      .on('data', (chunk) => hash.update(chunk))
      .on('error', reject)
      .on('end', () => resolve(hash.digest('hex')));
  });
}

function looksLikeAnalysis(value) {
  return (
    value !== null &&
    typeof value === 'object' &&
    typeof value.bpm === 'number' &&
    Array.isArray(value.beats) &&
    Array.isArray(value.downbeats) &&
    value.cues !== null &&
    typeof value.cues === 'object' &&
    value.confidence !== null &&
    typeof value.confidence === 'object' &&
    Array.isArray(value.tempoChanges)
  );
}

/** { folder, keyOf(file), read(key), write(key, analysis) } over the chosen folder. */
function openCache(cacheDir, env = process.env) {
  const folder = path.resolve(cacheDir || defaultCacheDir(env));
  const entryPath = (key) => path.join(folder, `${key}.json`);
  return {
    folder,
    entryPath,
    keyOf: sha256OfFile,
    read(key) {
      try {
        const stored = JSON.parse(fs.readFileSync(entryPath(key), 'utf8'));
        return stored.format === FORMAT && looksLikeAnalysis(stored.analysis) ? stored.analysis : undefined;
      } catch {
        return undefined;
      }
    },
    write(key, analysis) {
      // Written beside and renamed, so a reader running at the same time never sees half an entry.
      const temporary = `${entryPath(key)}.${process.pid}.${crypto.randomBytes(4).toString('hex')}.tmp`;
      try {
        fs.mkdirSync(folder, { recursive: true });
        fs.writeFileSync(temporary, `${JSON.stringify({ format: FORMAT, analysis })}\n`);
        fs.renameSync(temporary, entryPath(key));
      } catch {
        fs.rmSync(temporary, { force: true });
      }
    },
  };
}

module.exports = { openCache, defaultCacheDir };
