// Which file a writer makes, chosen from the output path's extension.
//
//   .wav          WAV at the chosen sample format (16- or 24-bit integer,
//                 32-bit float)
//   .flac         FLAC at 16 or 24 bits (FLAC stores integers only)
//   .ogg, .oga    Ogg Vorbis
//   .opus         Ogg Opus; Opus codes at 8, 12, 16, 24 or 48 kHz only
//   .mp3          MPEG Layer III; MP3 holds 8 to 48 kHz at the standard rates
// The extension is matched without regard to case. The sample format
// applies to WAV and FLAC; the lossy codecs take the float samples as they
// are.
//
// Errors (CodecError; messages start "{path}: "):
//   UnsupportedFormat "writing AAC/M4A is not supported; write .flac or .wav
//                     and convert it, e.g. `ffmpeg -i out.flac out.m4a`";
//   InvalidArgument   "unknown output format \".xyz\": use .wav, .flac,
//                     .ogg, .opus or .mp3", "FLAC stores integers: use
//                     sample format 16 or 24, not 32f".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/codec/codec_error.hpp"

namespace segue::codec {

enum class SampleFormat { Pcm16, Pcm24, Float32 };

// "16", "24" or "32f", as the command line names them.
std::string_view sample_format_name(SampleFormat format);

struct OutputFormat {
  int library_format = 0;  // the libsndfile major | sub format
  // The rate to write when the codec cannot hold the caller's: its input
  // is resampled to this. 0: the caller's rate is written as it is.
  std::uint32_t file_rate_hz = 0;
};

// The format for `path` at `rate_hz` (non-zero).
CodecResult<OutputFormat> output_format_for(const std::string& path, SampleFormat sample_format,
                                            std::uint32_t rate_hz);

}  // namespace segue::codec
