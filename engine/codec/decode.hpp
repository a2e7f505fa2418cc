// decode_audio: an encoded file (WAV in every PCM, float and ADPCM flavour
// the codec library reads, FLAC, Ogg Vorbis, Ogg Opus, MP3) into planar
// 32-bit float channels, through libsndfile.
//
// Samples: integer formats are scaled by 1 / 2^(bits-1) (a 16-bit 16384
// reads 0.5); float formats are returned as stored. Opus decodes at the
// lowest Opus rate (8, 12, 16, 24 or 48 kHz) at or above the rate its
// header says the source had: 48 kHz for 44.1 kHz material. MP3 frames: with a Xing/Info length tag
// (every current encoder writes one) the encoder's delay and padding are
// removed and the count is exact; without one the decoder's full output is
// returned, delay included, as any decoder must.
//
// Streaming: the file is read in blocks of `kBlockFrames` through one
// interleaved scratch and spread straight into the result's channels, which
// are allocated once at the declared length (grown only when a format
// cannot declare it). The encoded bytes are never held whole by this code.
//
// Errors (CodecError; every message starts "{source name}: "):
//   Unreadable         what the source itself reported;
//   NotAudio           "is empty", "not an audio file ({library text})";
//   UnsupportedFormat  "AAC audio in an MP4/M4A container is not supported;
//                      convert it first, e.g. `ffmpeg -i in.m4a out.flac`"
//                      (and the same for a raw ADTS .aac stream);
//   UnsupportedCodec   "WAV codec 0x0045 (G.726 ADPCM) is not supported";
//   InvalidHeader      "declares zero channels", "declares a sample rate of
//                      0 Hz", "cannot be read: {library text}";
//   Truncated          "truncated: its data chunk declares {} bytes but the
//                      file holds {}", "truncated: the Ogg stream ends
//                      without its last page", "truncated: the header
//                      declares {} frames but the data ends after {}";
//   TooLong            "is too long to decode: {frames} frames of {n}
//                      channels ({h:mm:ss} at {rate} Hz, {x} GiB as 32-bit
//                      float) exceed the {limit} GiB limit";
//   DecodeFailed       "decoding failed after {} frames: {library text}";
//   OutOfMemory        "out of memory for {} frames of {} channels".
// Nothing is returned on failure; the source is consumed either way.
//
// Threading: no shared state; any number of decodes may run at once on
// separate threads. Allocates the channels, a scratch of kBlockFrames
// frames, and the library's own decoder state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/buffer.hpp"
#include "engine/codec/byte_source.hpp"
#include "engine/codec/codec_error.hpp"
#include "engine/codec/open_audio.hpp"

namespace segue::codec {

inline constexpr std::size_t kBlockFrames = 4096;

struct DecodeLimits {
  // The most decoded samples, in bytes of 32-bit float, a decode may hold:
  // 8 GiB is about 6.7 hours of stereo at 44.1 kHz, far beyond any track
  // or mix, and still below the memory of an ordinary machine.
  std::uint64_t max_sample_bytes = 8ull << 30;
};

struct DecodedAudio {
  std::vector<Channel> channels;  // all `frames` long
  std::uint32_t sample_rate_hz = 0;
  std::uint64_t frames = 0;
  AudioFormatName format;
};

CodecResult<DecodedAudio> decode_audio(ByteSource source, const DecodeLimits& limits = {});

}  // namespace segue::codec
