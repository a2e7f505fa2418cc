#include "engine/codec/decode.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>

#include "engine/codec/container_facts.hpp"
#include "engine/codec/sndfile_reader.hpp"

namespace segue::codec {
namespace {

using Kind = CodecErrorKind;

std::string hex_tag(std::uint16_t tag) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(tag));
  return text;
}

// Why the library refused to open `source`, in the user's terms.
CodecError open_failure(const ByteSource& source, const std::string& library_text, int library_code) {
  const std::string& name = source.name();
  switch (detect_aac(source)) {
    case AacKind::Mp4:
      return codec_failure(Kind::UnsupportedFormat, name,
                           "AAC audio in an MP4/M4A container is not supported; convert it first, e.g. "
                           "`ffmpeg -i in.m4a out.flac`")
          .error();
    case AacKind::Adts:
      return codec_failure(Kind::UnsupportedFormat, name,
                           "raw AAC (ADTS) audio is not supported; convert it first, e.g. "
                           "`ffmpeg -i in.aac out.flac`")
          .error();
    case AacKind::None:
      break;
  }
  if (auto riff = read_riff_facts(source)) {
    if (riff->channels == 0) return codec_failure(Kind::InvalidHeader, name, "declares zero channels").error();
    if (riff->sample_rate_hz == 0) {
      return codec_failure(Kind::InvalidHeader, name, "declares a sample rate of 0 Hz").error();
    }
    if (!library_decodes_wav_codec(riff->codec_tag)) {
      std::string what = "WAV codec " + hex_tag(riff->codec_tag);
      if (const char* known = wav_codec_name(riff->codec_tag); *known != '\0') what += std::string(" (") + known + ")";
      return codec_failure(Kind::UnsupportedCodec, name, what + " is not supported").error();
    }
  }
  if (library_code == SF_ERR_UNRECOGNISED_FORMAT) {
    return codec_failure(Kind::NotAudio, name, "not an audio file (" + library_text + ")").error();
  }
  if (library_code == SF_ERR_SYSTEM) return codec_failure(Kind::Unreadable, name, library_text).error();
  return codec_failure(Kind::InvalidHeader, name, "cannot be read: " + library_text).error();
}

std::string duration_text(std::uint64_t frames, std::uint32_t rate_hz) {
  const std::uint64_t seconds = frames / rate_hz;
  char text[64];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::optional<CodecError> length_failure(const std::string& name, std::uint64_t frames, std::size_t channels,
                                         std::uint32_t rate_hz, const DecodeLimits& limits) {
  const std::uint64_t per_frame = channels * sizeof(float);
  const bool fits_address_space = frames <= std::numeric_limits<std::size_t>::max() / per_frame;
  if (fits_address_space && frames * per_frame <= limits.max_sample_bytes) return std::nullopt;
  char text[256];
  std::snprintf(text, sizeof text,
                "is too long to decode: %" PRIu64 " frames of %zu channels (%s at %" PRIu32
                " Hz, %.1f GiB as 32-bit float) exceed the %.1f GiB limit",
                frames, channels, duration_text(frames, rate_hz).c_str(), rate_hz,
                static_cast<double>(frames) * static_cast<double>(per_frame) / static_cast<double>(1ull << 30),
                static_cast<double>(limits.max_sample_bytes) / static_cast<double>(1ull << 30));
  return codec_failure(Kind::TooLong, name, text).error();
}

// The frames the file declares, when its container records them reliably:
// nullopt when the library could not tell (a cut Ogg stream, a stream
// without a length) or estimated it (an MP3 without a length tag).
std::optional<std::uint64_t> declared_frames(const ByteSource& source, const SF_INFO& info) {
  if (info.frames < 0 || info.frames == SF_COUNT_MAX) return std::nullopt;
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG && !mpeg_has_length_tag(source)) return std::nullopt;
  return static_cast<std::uint64_t>(info.frames);
}

// Checks the container's own record of its length before any audio is
// decoded, where the library would quietly read less.
std::optional<CodecError> container_truncation(const ByteSource& source) {
  const std::string& name = source.name();
  if (auto riff = read_riff_facts(source); riff && riff->data_bytes_declared) {
    const std::uint64_t declared = *riff->data_bytes_declared;
    const std::uint64_t available =
        source.size_bytes() > riff->data_offset_bytes ? source.size_bytes() - riff->data_offset_bytes : 0;
    // 0 and 0xFFFFFFFF are what streaming writers leave when they cannot
    // seek back to fill the length in: "to the end of the file".
    if (declared != 0 && declared != 0xFFFFFFFFu && declared > available) {
      return codec_failure(Kind::Truncated, name,
                           "truncated: its data chunk declares " + std::to_string(declared) +
                               " bytes but the file holds " + std::to_string(available))
          .error();
    }
  }
  if (read_ogg_ending(source) == OggEnding::Cut) {
    return codec_failure(Kind::Truncated, name, "truncated: the Ogg stream ends without its last page").error();
  }
  return std::nullopt;
}

}  // namespace

CodecResult<DecodedAudio> decode_audio(ByteSource source, const DecodeLimits& limits) {
  const std::string& name = source.name();
  if (source.size_bytes() == 0) return codec_failure(Kind::NotAudio, name, "is empty");

  std::string library_text;
  int library_code = 0;
  auto reader = SndfileReader::open(source, library_text, library_code);
  if (!reader) return std::unexpected(open_failure(source, library_text, library_code));

  const SF_INFO& info = reader->info();
  if (info.channels <= 0) return codec_failure(Kind::InvalidHeader, name, "declares zero channels");
  if (info.samplerate <= 0) return codec_failure(Kind::InvalidHeader, name, "declares a sample rate of 0 Hz");
  if (auto cut = container_truncation(source)) return std::unexpected(std::move(*cut));

  const auto channel_count = static_cast<std::size_t>(info.channels);
  const auto rate_hz = static_cast<std::uint32_t>(info.samplerate);
  const std::optional<std::uint64_t> declared = declared_frames(source, info);
  // An estimate still makes a good first allocation; the cap applies to it
  // as to every later growth.
  const std::uint64_t first_guess = info.frames > 0 && info.frames != SF_COUNT_MAX ? info.frames : 0;
  if (auto too_long = length_failure(name, first_guess, channel_count, rate_hz, limits)) {
    return std::unexpected(std::move(*too_long));
  }

  DecodedAudio decoded;
  decoded.sample_rate_hz = rate_hz;
  decoded.format = {major_format_name(info.format), sub_format_name(info.format)};
  std::size_t capacity = 0;
  std::vector<float> scratch;
  try {
    capacity = static_cast<std::size_t>(first_guess);
    decoded.channels.assign(channel_count, Channel(capacity));
    scratch.resize(kBlockFrames * channel_count);
  } catch (const std::bad_alloc&) {
    return codec_failure(Kind::OutOfMemory, name,
                         "out of memory for " + std::to_string(first_guess) + " frames of " +
                             std::to_string(channel_count) + " channels");
  }

  std::uint64_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(reader->handle(), scratch.data(), static_cast<sf_count_t>(kBlockFrames));
    if (got <= 0) break;
    const auto frames = static_cast<std::size_t>(got);
    if (total + frames > capacity) {
      // Only formats without a reliable length get here: grow by half again
      // (at least a block), within the cap.
      const std::uint64_t wanted = std::max<std::uint64_t>(total + frames, capacity + capacity / 2 + kBlockFrames);
      if (auto too_long = length_failure(name, total + frames, channel_count, rate_hz, limits)) {
        return std::unexpected(std::move(*too_long));
      }
      const bool within = !length_failure(name, wanted, channel_count, rate_hz, limits);
      const std::size_t grown = static_cast<std::size_t>(within ? wanted : total + frames);
      try {
        for (Channel& channel : decoded.channels) channel.resize(grown);
      } catch (const std::bad_alloc&) {
        return codec_failure(Kind::OutOfMemory, name,
                             "out of memory for " + std::to_string(grown) + " frames of " +
                                 std::to_string(channel_count) + " channels");
      }
      capacity = grown;
    }
    const std::size_t at = static_cast<std::size_t>(total);
    for (std::size_t c = 0; c < channel_count; ++c) {
      float* out = decoded.channels[c].data() + at;
      const float* in = scratch.data() + c;
      for (std::size_t f = 0; f < frames; ++f) out[f] = in[f * channel_count];
    }
    total += frames;
  }

  const int read_error = sf_error(reader->handle());
  if (declared && total < *declared) {
    std::string what = "truncated: the header declares " + std::to_string(*declared) +
                       " frames but the data ends after " + std::to_string(total);
    if (read_error != SF_ERR_NO_ERROR) what += std::string(" (") + sf_strerror(reader->handle()) + ")";
    return codec_failure(Kind::Truncated, name, what);
  }
  if (read_error != SF_ERR_NO_ERROR) {
    return codec_failure(Kind::DecodeFailed, name,
                         "decoding failed after " + std::to_string(total) + " frames: " + sf_strerror(reader->handle()));
  }
  // Growth overshoots; an MP3 estimate may too. Give back what a large
  // overshoot holds, at the cost of one copy.
  for (Channel& channel : decoded.channels) {
    channel.resize(static_cast<std::size_t>(total));
    if (channel.capacity() > channel.size() + channel.size() / 8) channel.shrink_to_fit();
  }
  decoded.frames = total;
  return decoded;
}

}  // namespace segue::codec
