'use strict';

// A track for the command line: an audio file and where its beat
// information comes from. Entries are checked up front (the file's header,
// beat information present and valid) and decoded when the mix needs them,
// so a long playlist holds two tracks in memory at a time.

const fs = require('node:fs');
const path = require('node:path');
const { UsageError } = require('./errors');
const { decodeTrack, probeTrack, checkTrackFile } = require('./audio-input');
const { readSidecar, checkGrid, sidecarPathFor, checkRegularGrid, regularGrid } = require('./grid');
const { gridFromAnalysis } = require('./analysis');

/**
 * grid: one of
 *   { sidecar: 'file.json' }                          a beat file
 *   { bpm, firstDownbeat?, beatsPerBar? }            a regular grid
 *   { inline: { bpm, beats, downbeats }, where }     beat lists given directly
 *   {}                                                the beat file beside the track
 * name: how messages and the report call the track.
 * analyse(file, audio): when given, a track with none of these (no beat
 *   file beside it) is analysed instead, and with `cueWindows` its loaded
 *   track carries the analysis's cue windows as `cues` { mixIn, mixOut };
 *   an analysed track always carries its `tempoChanges`.
 * The loaded track's `origin` says where its grid came from: { kind:
 * 'analysis', analysis, cueWindows }, { kind: 'beat file', file },
 * { kind: 'regular' } (a tempo given by hand) or { kind: 'inline', where }.
 */
function fileEntry(audioPath, grid = {}, name = path.basename(audioPath), { analyse, cueWindows = true } = {}) {
  let probe;
  let kept;
  let sidecarGrid;
  let analysed = false;
  let checked = false;
  // Where the beat grid came from, for the report to say.
  let origin;
  const resolveGrid = () => {
    if (grid.inline) {
      origin = { kind: 'inline', where: grid.where || name };
      return checkGrid(grid.inline, grid.where || name);
    }
    if (grid.bpm !== undefined) {
      origin = { kind: 'regular' };
      // Built in load(), which knows the track's length; its settings are
      // checked now, before any transition is rendered.
      checkRegularGrid(grid, `beat grid of ${name}`);
      return null;
    }
    if (grid.sidecar) {
      origin = { kind: 'beat file', file: grid.sidecar };
      return readSidecar(grid.sidecar);
    }
    const sidecar = sidecarPathFor(audioPath);
    if (!fs.existsSync(sidecar) && analyse) {
      analysed = true;
      return null;
    }
    origin = { kind: 'beat file', file: sidecar };
    if (!fs.existsSync(sidecar)) {
      throw new UsageError(
        `no beat information for ${audioPath}: ${sidecar} does not exist (write one with segue analyze, or give --bpm for a regular grid)`,
      );
    }
    return readSidecar(sidecar);
  };
  return {
    name,
    path: audioPath,
    // Every file this entry reads, so that no output can overwrite one.
    inputs: [
      { file: audioPath, what: 'a track' },
      { file: grid.sidecar || (grid.bpm === undefined && !grid.inline ? sidecarPathFor(audioPath) : undefined), what: `the beat file of ${name}` },
    ].filter((input) => input.file),
    /** What can be checked without decoding: the file is a regular file, the beat information is valid. */
    check() {
      if (checked) return;
      checkTrackFile(audioPath);
      sidecarGrid = resolveGrid();
      checked = true;
    },
    /**
     * { channels, sampleRate, frames }. With `keep` the file is decoded
     * whole now, so that a cut anywhere in it is refused before any work,
     * and held for the next load(). Otherwise its header is read (a file
     * that records no length is decoded to count it); a cut inside FLAC or
     * MP3 data is then refused when load() decodes it.
     */
    async probe({ keep = false } = {}) {
      if (!probe) {
        this.check();
        let header = keep ? undefined : await probeTrack(audioPath);
        if (!header || header.frames === null) {
          const audio = await decodeTrack(audioPath);
          header = { channels: audio.channels.length, sampleRate: audio.sampleRate, frames: audio.frames };
          if (keep) kept = audio;
        }
        probe = { channels: header.channels, sampleRate: header.sampleRate, frames: header.frames };
      }
      return probe;
    },
    async load() {
      await this.probe();
      const audio = kept || (await decodeTrack(audioPath));
      kept = undefined;
      const frames = audio.frames;
      if (analysed) {
        const analysis = await analyse(audioPath, audio);
        const track = { name, channels: audio.channels, sampleRate: audio.sampleRate, ...gridFromAnalysis(analysis, audioPath) };
        track.origin = { kind: 'analysis', analysis, cueWindows };
        // Where the tempo changes, each transition matches the tempo its overlap lies in (role-tempo.js).
        track.tempoChanges = analysis.tempoChanges;
        if (cueWindows) track.cues = { mixIn: analysis.cues.mixIn, mixOut: analysis.cues.mixOut };
        return track;
      }
      const beatGrid =
        sidecarGrid ||
        regularGrid(
          { bpm: grid.bpm, firstDownbeat: grid.firstDownbeat, beatsPerBar: grid.beatsPerBar, duration: frames / audio.sampleRate },
          `beat grid of ${name}`,
        );
      return { name, channels: audio.channels, sampleRate: audio.sampleRate, ...beatGrid, origin };
    },
  };
}

/**
 * An entry for a track that is already in memory (the demo's generated
 * tracks); `origin` says where its grid came from, as load() reports it.
 */
function memoryEntry(track, name, origin = { kind: 'given' }) {
  return {
    name,
    check: () => {},
    probe: () => ({ channels: track.channels.length, sampleRate: track.sampleRate, frames: track.channels[0].length }),
    load: () => ({ name, origin, ...track }),
  };
}

module.exports = { fileEntry, memoryEntry };
