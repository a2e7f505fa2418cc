/*
 * Decodes a whole source into one float vector per channel under a byte limit. decode_audio opens
 * the source and sizes the channels from the library's frame estimate. It then reads interleaved
 * blocks of kBlockFrames into a scratch buffer and splits them into the channels. When a block
 * would pass the allocated length, the channels grow, and length_failure checks each size against
 * the limit first. After the last read, a frame count below the declared one is Truncated and a
 * library error is DecodeFailed; otherwise the channels are cut to the frames read.
 */
#include "engine/codec/decode.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>

#include "engine/codec/open_audio.hpp"

namespace segue::codec {
namespace {

using Kind = CodecErrorKind;

std::string duration_text(std::uint64_t frames, std::uint32_t rate_hz) {
  // Whole seconds as h:mm:ss, rounded down; for example, 7,384,500 frames at 44,100 Hz is 167 s,
  // printed 0:02:47.
  const std::uint64_t seconds = frames / rate_hz;
  char text[64];
  std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

std::optional<CodecError> length_failure(const std::string& name, std::uint64_t frames, std::size_t channels,
                                         std::uint32_t rate_hz, const DecodeLimits& limits) {
  const std::uint64_t per_frame = channels * sizeof(float);
  // The first test keeps frames * per_frame from overflowing size_t before it is compared with the
  // limit.
  const bool fits_address_space = frames <= std::numeric_limits<std::size_t>::max() / per_frame;
  // For example, two channels take 8 bytes per frame, so a 1 GiB limit admits 134,217,728 frames.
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

}  // namespace

CodecResult<DecodedAudio> decode_audio(ByteSource source, const DecodeLimits& limits) {
  auto opened = OpenedAudio::open(std::move(source));
  if (!opened) return std::unexpected(std::move(opened.error()));
  const AudioInfo& info = opened->info();
  const std::string& name = opened->name();
  const std::size_t channel_count = info.channels;
  const std::uint32_t rate_hz = info.sample_rate_hz;
  const std::optional<std::uint64_t>& declared = info.frames_declared;
  // An estimate still makes a good first allocation; the cap applies to it
  // as to every later growth.
  const std::uint64_t first_guess = info.frames_estimated.value_or(0);
  if (auto too_long = length_failure(name, first_guess, channel_count, rate_hz, limits)) {
    return std::unexpected(std::move(*too_long));
  }

  DecodedAudio decoded;
  decoded.sample_rate_hz = rate_hz;
  decoded.format = info.format;
  std::size_t capacity = 0;
  std::vector<float> scratch;
  try {
    capacity = static_cast<std::size_t>(first_guess);
    // With no estimate, capacity is 0 and every channel starts empty, growing on the first block.
    decoded.channels.assign(channel_count, Channel(capacity));
    scratch.resize(kBlockFrames * channel_count);
  } catch (const std::bad_alloc&) {
    return codec_failure(Kind::OutOfMemory, name,
                         "out of memory for " + std::to_string(first_guess) + " frames of " +
                             std::to_string(channel_count) + " channels");
  }

  std::uint64_t total = 0;
  for (;;) {
    const sf_count_t got = sf_readf_float(opened->handle(), scratch.data(), static_cast<sf_count_t>(kBlockFrames));
    // A read of 0 or less ends the loop; only sf_error afterwards tells an error from the end of
    // the data.
    if (got <= 0) break;
    const auto frames = static_cast<std::size_t>(got);
    if (total + frames > capacity) {
      // Only formats without a reliable length get here: grow by half again
      // (at least a block), within the cap.
      const std::uint64_t wanted = std::max<std::uint64_t>(total + frames, capacity + capacity / 2 + kBlockFrames);
      if (auto too_long = length_failure(name, total + frames, channel_count, rate_hz, limits)) {
        return std::unexpected(std::move(*too_long));
      }
      // If the full growth would pass the limit, growth stops at exactly the frames needed, which
      // the check above just accepted.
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
      // Deinterleave: channel c's samples sit every channel_count floats, starting at offset c.
      for (std::size_t f = 0; f < frames; ++f) out[f] = in[f * channel_count];
    }
    total += frames;
  }

  const int read_error = sf_error(opened->handle());
  // Truncation is checked first, so a short file reports Truncated even when the library also set
  // an error; that error's text is then appended.
  if (declared && total < *declared) {
    std::string what = "truncated: the header declares " + std::to_string(*declared) +
                       " frames but the data ends after " + std::to_string(total);
    if (read_error != SF_ERR_NO_ERROR) what += std::string(" (") + sf_strerror(opened->handle()) + ")";
    return codec_failure(Kind::Truncated, name, what);
  }
  if (read_error != SF_ERR_NO_ERROR) {
    return codec_failure(Kind::DecodeFailed, name,
                         "decoding failed after " + std::to_string(total) + " frames: " + sf_strerror(opened->handle()));
  }
  // Growth overshoots; an MP3 estimate may too. Give back what a large
  // overshoot holds, at the cost of one copy.
  for (Channel& channel : decoded.channels) {
    channel.resize(static_cast<std::size_t>(total));
    // Capacity more than an eighth above the size is released; for example, 1,000,000 frames held
    // in 1,200,000 slots are shrunk.
    if (channel.capacity() > channel.size() + channel.size() / 8) channel.shrink_to_fit();
  }
  decoded.frames = total;
  return decoded;
}

}  // namespace segue::codec
