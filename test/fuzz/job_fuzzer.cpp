// libFuzzer target for the transition job's compute entry, as the engine's
// tests and any host call it: no binding in front, so every rate from 1 Hz,
// any channel count, any bpm and beat list and any sample value reach the
// engine. Every input must end in a result that agrees with itself or in a
// rejection; anything else (a crash, a sanitizer report, a broken
// invariant) aborts and leaves the input as a reproducer.
//
// Input layout, read front to back; bytes past the end read as 0, so any
// prefix is a valid input. Integers are little-endian, floats raw IEEE bits.
//   per track, outgoing then incoming:
//     u8  channels  0xFF: none, 0xFE: 64, else 1 + value % 4
//     u16 sample rate in Hz (0 stays 0)
//     u16 frames, at most 32767 (value & 0x7FFF)
//     f32 bpm
//     u8  beats     bit 0: a regular grid at the bpm (downbeat every 4th);
//                   else u8 count, then count f32 beat times in seconds;
//                   bit 1: no downbeats at all
//     u8  signal    0: silence, 1: sine of u8 x 4 Hz, 2: noise seeded by
//                   u32, 3: the input's remaining bytes as 8-bit PCM
//     u8  special   0: none, else one sample at u16 % frames of channel 0
//                   becomes NaN, inf, -inf, the float limit or a denormal
//   options:
//     u8  flags     bits 0-3: outgoing start, outgoing end, incoming start,
//                   incoming end window (each two f32 seconds); bit 4: beat
//                   lengths (u8 count <= 8, then u16 each, 0xFFFF meaning
//                   2^32 - 1); bit 5: duck curve (u8 count <= 64, then f32
//                   each); bit 6: diagnostics
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "src/render_transition/job/transition_job.hpp"

namespace segue {
namespace {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint8_t u8() { return position_ < data_.size() ? data_[position_++] : 0; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(u16()) | (static_cast<std::uint32_t>(u16()) << 16); }
  float f32() {
    const std::uint32_t bits = u32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  std::span<const std::uint8_t> rest() const { return data_.subspan(std::min(position_, data_.size())); }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

Channel signal(Reader& in, std::size_t frames, std::uint32_t rate) {
  Channel samples(frames, 0.0f);
  switch (in.u8() % 4) {
    case 1: {
      const double hz = 4.0 * in.u8();
      for (std::size_t f = 0; f < frames; ++f) {
        samples[f] = 0.4f * static_cast<float>(std::sin(6.283185307179586 * hz * static_cast<double>(f) / rate));
      }
      break;
    }
    case 2: {
      std::uint32_t state = in.u32();
      for (float& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
      }
      break;
    }
    case 3: {
      const auto bytes = in.rest();
      if (bytes.empty()) break;
      for (std::size_t f = 0; f < frames; ++f) samples[f] = (static_cast<float>(bytes[f % bytes.size()]) - 128.0f) / 128.0f;
      break;
    }
    default:
      break;
  }
  return samples;
}

TrackInput track(Reader& in) {
  TrackInput t;
  const std::uint8_t channel_code = in.u8();
  const std::size_t channels = channel_code == 0xFF ? 0 : channel_code == 0xFE ? 64 : 1 + channel_code % 4;
  t.sample_rate = in.u16();
  const std::size_t frames = in.u16() & 0x7FFF;
  t.bpm = in.f32();

  const std::uint8_t beat_mode = in.u8();
  if (beat_mode & 1) {
    // A regular grid, when the bpm gives a sensible one over the track.
    const double period = 60.0 / static_cast<double>(t.bpm);
    const double seconds = t.sample_rate > 0 ? static_cast<double>(frames) / t.sample_rate : 0.0;
    if (std::isfinite(period) && period > 0.0 && seconds / period < 4096.0) {
      for (std::size_t k = 0; static_cast<double>(k) * period < seconds; ++k) t.beats.push_back(k * period);
    }
  } else {
    const std::size_t count = in.u8();
    for (std::size_t k = 0; k < count; ++k) t.beats.push_back(in.f32());
  }
  if (!(beat_mode & 2)) {
    for (std::size_t k = 0; k < t.beats.size(); k += 4) t.downbeats.push_back(t.beats[k]);
  }

  const std::uint32_t rate_for_signal = t.sample_rate > 0 ? t.sample_rate : 1;
  if (channels > 0) {
    Channel first = signal(in, frames, rate_for_signal);
    const std::uint8_t special = in.u8();
    const std::uint16_t where = in.u16();
    if (special != 0 && frames > 0) {
      constexpr float kValues[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                                   std::numeric_limits<float>::denorm_min()};
      first[where % frames] = kValues[special % 5];
    }
    t.channels.assign(channels, first);
    // Channels differ a little, so a mixdown is not a copy.
    for (std::size_t c = 1; c < channels; ++c) {
      for (float& s : t.channels[c]) s *= 1.0f - 0.1f * static_cast<float>(c % 4);
    }
  }
  return t;
}

std::optional<TimeWindow> window(Reader& in, bool present) {
  if (!present) return std::nullopt;
  const double from = in.f32();
  const double to = in.f32();
  return TimeWindow{from, to};
}

RenderTransitionTask task_from(std::span<const std::uint8_t> data) {
  Reader in(data);
  RenderTransitionTask task;
  task.outgoing = track(in);
  task.incoming = track(in);
  const std::uint8_t flags = in.u8();
  task.outgoing_region.start = window(in, flags & 1);
  task.outgoing_region.end = window(in, flags & 2);
  task.incoming_region.start = window(in, flags & 4);
  task.incoming_region.end = window(in, flags & 8);
  if (flags & 16) {
    std::vector<std::uint32_t> lengths(in.u8() % 9);
    for (std::uint32_t& length : lengths) {
      const std::uint16_t value = in.u16();
      length = value == 0xFFFF ? std::numeric_limits<std::uint32_t>::max() : value;
    }
    task.beat_lengths = std::move(lengths);
  }
  if (flags & 32) {
    std::vector<double> curve(in.u8() % 65);
    for (double& value : curve) value = in.f32();
    task.duck_curve = std::move(curve);
  }
  task.diagnostics = (flags & 64) != 0;
  return task;
}

// A broken invariant aborts, so libFuzzer keeps the input.
void require(bool holds) {
  if (!holds) std::abort();
}

void check(const JsTransitionResult& result) {
  if (!result.rendered) {
    require(!result.rejected.empty() && result.channels.empty() && result.sampleRate == 0.0);
    return;
  }
  require(result.rejected.empty() && result.sampleRate > 0.0);
  require(std::isfinite(result.duration) && result.duration > 0.0);
  const double frames = std::round(result.duration * result.sampleRate);
  // The peak ceiling, -0.5 dBFS, give or take the rounding of its scaling.
  const float ceiling = std::pow(10.0f, -0.5f / 20.0f) * (1.0f + 1e-6f);
  require(!result.channels.empty());
  for (const Channel& channel : result.channels) {
    require(static_cast<double>(channel.size()) == frames);
    for (const float sample : channel) require(std::isfinite(sample) && std::fabs(sample) <= ceiling);
  }
}

}  // namespace
}  // namespace segue

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const segue::RenderTransitionTask task = segue::task_from({data, size});
  segue::check(segue::compute(task));
  return 0;
}
