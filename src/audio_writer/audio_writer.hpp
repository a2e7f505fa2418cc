// createAudioWriter(path, { sampleRate, channels, sampleFormat }): opens an
// audio file for writing off the JavaScript thread and resolves with a
// writer (engine/codec/writer.hpp says which format each extension gets and
// how samples are stored):
//   {
//     path, sampleRate,  // the rate the file holds (48000 for an Opus or MP3
//                        // whose requested rate the codec cannot hold)
//     channels, format: { container, codec },
//     write(channels: Float32Array[]) -> Promise<void>,  // planar, any length
//     close() -> Promise<number>,  // the frames the file holds
//     abort() -> Promise<void>,    // closes and removes the file unless a
//                                  // close completed it; never rejects
//   }
// `sampleFormat` is "16" (the default), "24" or "32f" (16 and 24 may be
// numbers); it applies to .wav and .flac.
//
// Steps run one at a time in the order they were called, each on a worker
// thread: a write called before the previous one finished waits for it, so
// a caller may fire writes without awaiting each. `write` copies its
// channels before returning. After close or abort, write and close reject
// with `code` "InvalidArgument" ("{path}: the writer is closed"). A writer
// collected without close is closed then, keeping what was written.
//
// Throws synchronously (`code` "InvalidArg") for malformed arguments:
// "createAudioWriter: path must be a non-empty string", "createAudioWriter:
// options.sampleRate must be a whole number of Hz from 1 to 2147483647",
// "createAudioWriter: options.channels must be a whole number from 1 to
// 255", "createAudioWriter: options.sampleFormat must be 16, 24 or 32f",
// "AudioWriter.write: channels must be ...", "AudioWriter.write: expected
// {n} channels, got {m}". Rejects with the writer's errors (`code`
// WriteFailed, InvalidArgument, UnsupportedFormat).
#pragma once

#include <node_api.h>

namespace segue::audio_writer {

napi_value create_audio_writer(napi_env env, napi_callback_info info);

}  // namespace segue::audio_writer
