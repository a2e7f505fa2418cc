// Non-finite input samples read as silence everywhere the job looks at audio:
// in the rendered overlap (un-stretched as well as stretched), in the
// analysis and in the loudness reading. A track with one NaN or infinity
// gives exactly the result of the same track with a 0 there, and a request
// of finite samples gives the plan it always gave.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "src/render_transition/job/transition_job.hpp"

#include "test/support/grids.hpp"

namespace segue {
namespace {

constexpr std::uint32_t kRate = 8000;

// 40 s of mono at 8 kHz: a bass and a tone whose level follows the beat,
// so the planner has levels and spectra to weigh.
TrackInput track(float bpm, double bass_hz, double tone_hz) {
  constexpr double kSeconds = 40.0;
  TrackInput input;
  input.sample_rate = kRate;
  input.bpm = bpm;
  const auto frames = static_cast<std::size_t>(kSeconds * kRate);
  Channel samples(frames);
  const double beat_seconds = 60.0 / bpm;
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / kRate;
    const double pulse = 0.5 + 0.5 * std::exp(-8.0 * std::fmod(t, beat_seconds));
    samples[f] = static_cast<float>(0.25 * pulse * std::sin(2.0 * std::numbers::pi * bass_hz * t) +
                                    0.1 * std::sin(2.0 * std::numbers::pi * tone_hz * t));
  }
  input.channels.push_back(std::move(samples));
  auto [beats, downbeats] = fixtures::regular_beats(bpm, kSeconds);
  input.beats = std::move(beats);
  input.downbeats = std::move(downbeats);
  return input;
}

// The incoming track is never stretched with the default tempo target; the
// outgoing one is, since the tempos differ.
RenderTransitionTask finite_task() {
  RenderTransitionTask task;
  task.outgoing = track(126.0f, 55.0, 330.0);
  task.incoming = track(128.0f, 65.0, 440.0);
  return task;
}

void expect_same_result(const JsTransitionResult& actual, const JsTransitionResult& expected) {
  EXPECT_EQ(actual.rendered, expected.rendered);
  EXPECT_EQ(actual.rejected, expected.rejected);
  EXPECT_EQ(actual.sampleRate, expected.sampleRate);
  EXPECT_EQ(actual.duration, expected.duration);
  EXPECT_EQ(actual.beats, expected.beats);
  EXPECT_EQ(actual.strategy, expected.strategy);
  EXPECT_EQ(actual.outgoingStart, expected.outgoingStart);
  EXPECT_EQ(actual.incomingStart, expected.incomingStart);
  EXPECT_EQ(actual.outgoingResume, expected.outgoingResume);
  EXPECT_EQ(actual.incomingResume, expected.incomingResume);
  EXPECT_EQ(actual.outgoingTempoRatio, expected.outgoingTempoRatio);
  EXPECT_EQ(actual.incomingTempoRatio, expected.incomingTempoRatio);
  EXPECT_EQ(actual.targetBpm, expected.targetBpm);
  EXPECT_EQ(actual.summary, expected.summary);
  EXPECT_TRUE(actual.channels == expected.channels) << "the rendered samples differ";
}

// The numbers this request gave before non-finite samples were read as
// silence: finite input takes none of the new paths, down to the last bit
// of the render.
TEST(NonFiniteSamples, FiniteInputKeepsItsPlanAndRender) {
  RenderTransitionTask task = finite_task();
  task.diagnostics = true;
  const JsTransitionResult result = compute(task);
  ASSERT_TRUE(result.rendered) << result.rejected;
  EXPECT_EQ(result.duration, 7.5);
  EXPECT_EQ(result.beats, 16u);
  EXPECT_EQ(result.strategy, "bass swap");
  EXPECT_EQ(result.outgoingStart, 30.476190476190474);
  EXPECT_EQ(result.incomingStart, 0.0);
  EXPECT_EQ(result.outgoingResume, 38.095238535177138);
  EXPECT_EQ(result.incomingResume, 7.5);
  EXPECT_EQ(result.outgoingTempoRatio, static_cast<double>(128.0f / 126.0f));
  EXPECT_EQ(result.incomingTempoRatio, 1.0);
  EXPECT_EQ(result.targetBpm, 128.0);
  EXPECT_EQ(result.summary,
            "Selected 16-beat transition\n\n"
            "Outgoing start: 30.48s\nIncoming start: 0.00s\nDuration: 7.50s\n"
            "Tempo: 126.0 -> 128.0 BPM (+1.6%)\nStrategy: bass swap\n\n"
            "tempo compatibility:    1.00\nphrase alignment:       1.00\n"
            "spectral compatibility: 0.94\nloudness compatibility: 1.00\ntotal:                  0.90\n");
  ASSERT_EQ(result.channels.size(), 1u);
  ASSERT_EQ(result.channels[0].size(), 60000u);
  double sum = 0.0;
  double energy = 0.0;
  for (const float sample : result.channels[0]) {
    sum += sample;
    energy += static_cast<double>(sample) * static_cast<double>(sample);
  }
  EXPECT_EQ(sum, 0x1.01b8c0f96p+1);
  EXPECT_EQ(energy, 0x1.bee128ab838d5p+9);
}

TEST(NonFiniteSamples, ReadAsSilenceInTheAnalysisAndTheRender) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const JsTransitionResult plain = compute(finite_task());
  ASSERT_TRUE(plain.rendered) << plain.rejected;

  // One second into the overlap on each track: well inside the stretch the
  // render, the analysis and the loudness reading all read.
  const auto frame_at = [](double seconds) { return static_cast<std::size_t>(std::llround(seconds * kRate)); };
  const std::size_t incoming_frame = frame_at(plain.incomingStart + 1.0);
  const std::size_t outgoing_frame = frame_at(plain.outgoingStart + 1.0 * plain.outgoingTempoRatio);

  const struct {
    const char* name;
    bool incoming;
    float value;
  } cases[] = {
      {"a NaN in the un-stretched incoming track", true, kNaN},
      {"an infinity in the un-stretched incoming track", true, kInf},
      {"a negative infinity in the stretched outgoing track", false, -kInf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RenderTransitionTask silenced = finite_task();
    Channel& samples = (c.incoming ? silenced.incoming : silenced.outgoing).channels[0];
    const std::size_t frame = c.incoming ? incoming_frame : outgoing_frame;
    samples[frame] = 0.0f;
    RenderTransitionTask broken = silenced;
    (c.incoming ? broken.incoming : broken.outgoing).channels[0][frame] = c.value;

    const JsTransitionResult expected = compute(silenced);
    const JsTransitionResult result = compute(broken);
    ASSERT_TRUE(result.rendered) << result.rejected;
    std::size_t non_finite = 0;
    for (const Channel& channel : result.channels) {
      for (const float sample : channel) non_finite += std::isfinite(sample) ? 0 : 1;
    }
    EXPECT_EQ(non_finite, 0u);
    expect_same_result(result, expected);
    // One silent sample does not move the transition.
    EXPECT_EQ(result.outgoingStart, plain.outgoingStart);
    EXPECT_EQ(result.incomingStart, plain.incomingStart);
    EXPECT_EQ(result.strategy, plain.strategy);
  }
}

}  // namespace
}  // namespace segue
