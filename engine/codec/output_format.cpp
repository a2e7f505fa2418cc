/*
 * Maps an output path's extension to a libsndfile format and, for Opus and MP3, to a rate the file
 * must be written at. The extension is lower-cased first, then compared against each supported
 * suffix in turn. The sample format only sets the WAV and FLAC subformat, and FLAC rejects 32-bit
 * float.
 */
#include "engine/codec/output_format.hpp"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <span>

namespace segue::codec {
namespace {

// Returns the extension with its dot, lower-cased: "Mix.WAV" gives ".wav"; a dot before the last
// slash, as in "v1.2/take", gives an empty string.
std::string lower_extension(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string extension = path.substr(dot);
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

bool one_of(std::uint32_t rate_hz, std::span<const std::uint32_t> rates) {
  return std::ranges::find(rates, rate_hz) != rates.end();
}

constexpr std::array<std::uint32_t, 5> kOpusRates = {8000, 12000, 16000, 24000, 48000};
constexpr std::array<std::uint32_t, 9> kMp3Rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

}  // namespace

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::Pcm16: return "16";
    case SampleFormat::Pcm24: return "24";
    case SampleFormat::Float32: return "32f";
  }
  // Reached only for a value outside the enum, which then reads as "16".
  return "16";
}

CodecResult<OutputFormat> output_format_for(const std::string& path, SampleFormat sample_format,
                                            std::uint32_t rate_hz) {
  const std::string extension = lower_extension(path);
  // Computed for every extension but used only by WAV and FLAC.
  const int pcm = sample_format == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                  : sample_format == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                         : SF_FORMAT_FLOAT;
  if (extension == ".wav") return OutputFormat{SF_FORMAT_WAV | pcm};
  if (extension == ".flac") {
    if (sample_format == SampleFormat::Float32) {
      return codec_failure(CodecErrorKind::InvalidArgument, path,
                           "FLAC stores integers: use sample format 16 or 24, not 32f");
    }
    return OutputFormat{SF_FORMAT_FLAC | pcm};
  }
  if (extension == ".ogg" || extension == ".oga") return OutputFormat{SF_FORMAT_OGG | SF_FORMAT_VORBIS};
  if (extension == ".opus") {
    // A rate Opus cannot code is replaced by 48 kHz: 44100 gives file_rate_hz 48000, while 24000
    // gives 0 and is written as it is.
    return OutputFormat{SF_FORMAT_OGG | SF_FORMAT_OPUS, one_of(rate_hz, kOpusRates) ? 0u : 48000u};
  }
  if (extension == ".mp3") {
    // The same rule applies for MP3 against its nine rates: 96000 becomes 48000, and 44100 stays.
    return OutputFormat{SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, one_of(rate_hz, kMp3Rates) ? 0u : 48000u};
  }
  if (extension == ".m4a" || extension == ".aac" || extension == ".mp4") {
    return codec_failure(CodecErrorKind::UnsupportedFormat, path,
                         "writing AAC/M4A is not supported; write .flac or .wav and convert it, e.g. "
                         "`ffmpeg -i out.flac out.m4a`");
  }
  // A path without an extension shows "(no extension)"; otherwise the extension is quoted, e.g.
  // ".xyz".
  const std::string shown = extension.empty() ? "(no extension)" : "\"" + extension + "\"";
  return codec_failure(CodecErrorKind::InvalidArgument, path,
                       "unknown output format " + shown + ": use .wav, .flac, .ogg, .opus or .mp3");
}

}  // namespace segue::codec
