// StreamResampler: a stream cut into pieces converts exactly as one piece.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/codec/stream_resampler.hpp"

namespace segue::codec {
namespace {

std::vector<float> convert_in_pieces(const std::vector<float>& interleaved, std::size_t channels,
                                     std::size_t piece_frames, std::uint32_t from_hz, std::uint32_t to_hz) {
  auto resampler = StreamResampler::create(from_hz, to_hz, channels);
  EXPECT_TRUE(resampler.has_value());
  std::vector<float> out;
  for (std::size_t at = 0; at < interleaved.size(); at += piece_frames * channels) {
    const std::size_t n = std::min(piece_frames * channels, interleaved.size() - at);
    auto part = resampler->process(std::span<const float>(interleaved).subspan(at, n));
    EXPECT_TRUE(part.has_value());
    out.insert(out.end(), part->begin(), part->end());
  }
  auto tail = resampler->finish();
  EXPECT_TRUE(tail.has_value());
  out.insert(out.end(), tail->begin(), tail->end());
  return out;
}

TEST(StreamResampler, PiecesOfAnySizeGiveTheSameStream) {
  for (auto [from, to] : {std::pair{44100u, 48000u}, std::pair{22050u, 48000u}, std::pair{96000u, 48000u}}) {
    SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
    std::vector<float> input(2 * from);
    for (std::size_t f = 0; f < from; ++f) {
      input[2 * f] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440.0 * f / from));
      input[2 * f + 1] = 0.25f * static_cast<float>(std::sin(2 * M_PI * 1000.0 * f / from));
    }
    const auto whole = convert_in_pieces(input, 2, from, from, to);
    // One second in, its length at the new rate out: the delay is removed
    // and the tail flushed.
    EXPECT_EQ(whole.size(), 2u * to);
    for (std::size_t piece : {1u, 997u, 4096u, 30000u}) {
      SCOPED_TRACE(piece);
      EXPECT_EQ(convert_in_pieces(input, 2, piece, from, to), whole);
    }
    // The 440 Hz tone lands where it belongs at the new rate.
    double worst = 0.0;
    for (std::size_t f = 200; f + 200 < to; ++f) {
      worst = std::max(worst, std::fabs(whole[2 * f] - 0.5 * std::sin(2 * M_PI * 440.0 * f / to)));
    }
    EXPECT_LT(worst, 1e-3);
  }
}

}  // namespace
}  // namespace segue::codec
