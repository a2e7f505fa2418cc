'use strict';

// What the tools check before they hand anything to the engine, against the
// engine's own `limits`: a track it cannot take or a window no overlap can
// meet is refused here, in the user's terms (file names, full-track
// seconds), before any transition is rendered. The engine's own refusals are
// shown as it words them; they are never parsed.

const { UsageError } = require('./errors');
const { fixedText } = require('./number-text');

/** Probes { channels, sampleRate, frames } of a mix's tracks against what the engine accepts. */
function checkTracks(probes, names, limits) {
  probes.forEach((probe, index) => {
    const name = names[index];
    if (probe.frames < 1) throw new UsageError(`${name} holds no audio`);
    if (probe.sampleRate < limits.minSampleRate) {
      throw new UsageError(`${name} is sampled at ${probe.sampleRate} Hz; the engine needs at least ${limits.minSampleRate} Hz`);
    }
    if (probe.channels > limits.maxChannels) {
      throw new UsageError(`${name} has ${probe.channels} channels; the engine takes at most ${limits.maxChannels}`);
    }
  });
}

/**
 * The latest point on a track where each of a transition's windows can still
 * begin: an overlap needs `minOverlapSeconds` of the outgoing track and
 * leaves `outgoingTailMarginSeconds` after it; the incoming track must at
 * least still be playing.
 */
function latestWindowStarts(outgoingSeconds, incomingSeconds, limits) {
  return {
    outgoing: {
      start: outgoingSeconds - limits.minOverlapSeconds - limits.outgoingTailMarginSeconds,
      end: outgoingSeconds - limits.outgoingTailMarginSeconds,
    },
    incoming: { start: incomingSeconds, end: incomingSeconds },
  };
}

function windowText([earliest, latest]) {
  return `${earliest}..${latest}s`;
}

/**
 * One transition's request (regions in full-track seconds, beat lengths)
 * against its two tracks. `tracks` is { outgoing: { name, seconds },
 * incoming: { name, seconds } }; `label` names the transition in messages.
 */
function checkTransition(request, tracks, label, limits) {
  const latest = latestWindowStarts(tracks.outgoing.seconds, tracks.incoming.seconds, limits);
  for (const role of ['outgoing', 'incoming']) {
    const region = request[role] || {};
    for (const edge of ['start', 'end']) {
      const window = region[edge];
      if (!window || window[0] <= latest[role][edge]) continue;
      const track = tracks[role];
      const seconds = (value) => `${fixedText(value, 2)}s`;
      const reason =
        role === 'outgoing' && edge === 'start'
          ? `the last point an overlap can start on ${track.name} (${seconds(track.seconds)} long) is ${seconds(latest[role][edge])}`
          : role === 'outgoing'
            ? `the engine leaves ${limits.outgoingTailMarginSeconds}s of ${track.name} after the overlap, so it ends by ${seconds(latest[role][edge])}`
            : `${track.name} is ${seconds(track.seconds)} long`;
      throw new UsageError(`${label}: the ${role} ${edge} window ${windowText(window)} begins too late: ${reason}`);
    }
  }
  const lengths = request.beatLengths;
  if (lengths && lengths.length > 0 && !lengths.some((beats) => limits.defaultBeatLengths.includes(beats))) {
    throw new UsageError(
      `${label}: beat lengths [${lengths.join(', ')}] hold none of the lengths the engine plans, [${limits.defaultBeatLengths.join(', ')}]`,
    );
  }
}

module.exports = { checkTracks, checkTransition, latestWindowStarts };
