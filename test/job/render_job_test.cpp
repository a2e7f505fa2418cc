// The whole job on synthetic tracks: a request that fits renders real audio
// whose every field agrees with the plan.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "src/render_transition/job/transition_job.hpp"

#include "test/support/track_input.hpp"

namespace segue {
namespace {

// Kick on every beat, a hat on the off-beats and a bass note per bar, at a
// low rate to keep the render quick. Beats and downbeats are exact.
TrackInput drum_track(float bpm, std::uint32_t rate, double seconds, std::size_t channels, float pitch_hz) {
  // Seconds per beat: 60 / 124 ≈ 0.4839 s at 124 BPM.
  const double period = 60.0 / bpm;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  Channel mono(frames, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) {
    const double t = static_cast<double>(f) / rate;
    // The phase restarts at every beat, so the kick's exp(-30 t) decay retriggers on each beat.
    const double beat_phase = std::fmod(t, period);
    const double kick = std::exp(-beat_phase * 30.0) * std::sin(2.0 * M_PI * 55.0 * beat_phase);
    // Shifting by half a period makes the hat's envelope restart midway between beats.
    const double off_phase = std::fmod(t + period / 2, period);
    const double hat = std::exp(-off_phase * 80.0) * std::sin(2.0 * M_PI * 1800.0 * t) * 0.3;
    const double bass = 0.2 * std::sin(2.0 * M_PI * pitch_hz * t);
    mono[f] = static_cast<float>(0.5 * kick + hat + bass);
  }
  return fixtures::track_input(std::vector<Channel>(channels, mono), rate, bpm, seconds);
}

RenderTransitionTask standard_task() {
  RenderTransitionTask task;
  // Tempos of 124 and 128 BPM force a stretch of the outgoing track; the bass pitches differ so
  // the two spectra differ.
  task.outgoing = drum_track(124.0f, 8000, 40.0, 2, 82.4f);
  task.incoming = drum_track(128.0f, 8000, 40.0, 2, 110.0f);
  return task;
}

// Checks that a rendered result agrees with itself: frame counts, finite samples, the peak range,
// and times derived from the plan.
void expect_consistent(const JsTransitionResult& result, std::size_t channels, double rate) {
  ASSERT_TRUE(result.rendered) << result.rejected;
  EXPECT_EQ(result.rejected, "");
  EXPECT_EQ(result.sampleRate, rate);
  ASSERT_EQ(result.channels.size(), channels);
  // Expected frames come from the duration, e.g. 7.5 s at 8000 Hz gives 60000 per channel.
  const auto frames = static_cast<std::size_t>(std::round(result.duration * rate));
  float peak = 0.0f;
  for (const Channel& channel : result.channels) {
    ASSERT_EQ(channel.size(), frames);
    for (const float sample : channel) {
      ASSERT_TRUE(std::isfinite(sample));
      peak = std::fmax(peak, std::fabs(sample));
    }
  }
  EXPECT_GT(peak, 0.01f);
  // A ceiling of -0.5 dBFS is about 0.9441 in linear terms.
  EXPECT_LE(peak, std::pow(10.0f, -0.5f / 20.0f));  // the peak ceiling
  // The target bpm is rounded through float before the duration is derived: 16 beats at 128 BPM
  // gives 16 × 60 / 128 = 7.5 s.
  EXPECT_EQ(result.duration, result.beats * 60.0 / static_cast<double>(static_cast<float>(result.targetBpm)));
  // A stretched track consumes ratio seconds of source per second of output, so its span is
  // duration × ratio.
  EXPECT_NEAR(result.outgoingResume - result.outgoingStart, result.duration * result.outgoingTempoRatio, 1e-9);
  EXPECT_NEAR(result.incomingResume - result.incomingStart, result.duration * result.incomingTempoRatio, 1e-9);
  EXPECT_TRUE(result.summary.starts_with("Selected " + std::to_string(result.beats) + "-beat transition\n"));
  EXPECT_NE(result.summary.find("Strategy: " + result.strategy + "\n"), std::string::npos);
}

TEST(RenderJob, RendersATransitionBetweenTwoTracks) {
  const JsTransitionResult result = compute(standard_task());
  expect_consistent(result, 2, 8000);
  // 124 against 128 BPM: the incoming tempo is the target, the outgoing track speeds up.
  EXPECT_EQ(result.targetBpm, 128.0);
  EXPECT_EQ(result.incomingTempoRatio, 1.0);
  // The ratio is divided in float and then widened, so it matches bit for bit.
  EXPECT_EQ(result.outgoingTempoRatio, static_cast<double>(128.0f / 124.0f));
  EXPECT_GE(result.outgoingStart, 40.0 - 45.0);
  EXPECT_NE(result.summary.find("Tempo: 124.0 -> 128.0 BPM (+3.2%)\n"), std::string::npos) << result.summary;
}

TEST(RenderJob, ReconcilesRatesAndChannels) {
  RenderTransitionTask task = standard_task();
  // A mono outgoing track at 6000 Hz must come out stereo at the incoming 8000 Hz.
  task.outgoing = drum_track(124.0f, 6000, 40.0, 1, 82.4f);  // mono at another rate
  expect_consistent(compute(task), 2, 8000);

  task = standard_task();
  // A mono incoming track takes the outgoing track's two channels.
  task.incoming = drum_track(128.0f, 8000, 40.0, 1, 110.0f);
  expect_consistent(compute(task), 2, 8000);
}

TEST(RenderJob, DiagnosticsAddTheScoreLines) {
  RenderTransitionTask task = standard_task();
  task.diagnostics = true;
  const JsTransitionResult result = compute(task);
  ASSERT_TRUE(result.rendered) << result.rejected;
  EXPECT_NE(result.summary.find("\ntempo compatibility:    "), std::string::npos);
  EXPECT_TRUE(result.summary.ends_with("\n"));
  EXPECT_NE(result.summary.find("\ntotal:                  "), std::string::npos);
}

TEST(RenderJob, ConstraintsThatAdmitNothingAreExplained) {
  RenderTransitionTask task = standard_task();
  task.beat_lengths = std::vector<std::uint32_t>{3};
  task.outgoing_region.start = TimeWindow{12.5, 20};  // 4 downbeats x 16 incoming starts x 4 lengths
  const JsTransitionResult result = compute(task);
  EXPECT_FALSE(result.rendered);
  // The message gives both track lengths and every active constraint next to the count of rejected
  // combinations.
  EXPECT_EQ(result.rejected,
            "no viable transition found: no transition fits: 256 combinations were rejected for a 40.0s outgoing "
            "track and a 40.0s incoming track, with outgoing start in 12.50..=20.00s, beat lengths [3]");
}

TEST(RenderJob, ConcurrentJobsMatchTheSameJobAlone) {
  const RenderTransitionTask task = standard_task();
  const JsTransitionResult alone = compute(task);
  ASSERT_TRUE(alone.rendered) << alone.rejected;
  // Each thread writes only its own slot and reads the shared const task, so any shared mutable
  // state inside `compute` would show as a difference from `alone`.
  std::vector<JsTransitionResult> results(2);
  std::vector<std::thread> threads;
  for (auto& slot : results) threads.emplace_back([&task, &slot] { slot = compute(task); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.channels, alone.channels);
    EXPECT_EQ(result.summary, alone.summary);
  }
}

// Every property, and every sample bit for bit.
void expect_same_result(const JsTransitionResult& got, const JsTransitionResult& want, const char* name) {
  // `memcmp` compares the raw bits, so -0.0 against 0.0, or differing NaNs, count as differences,
  // which `EXPECT_EQ` on floats would miss.
  EXPECT_EQ(got.rendered, want.rendered) << name;
  EXPECT_EQ(got.rejected, want.rejected) << name;
  EXPECT_EQ(got.sampleRate, want.sampleRate) << name;
  EXPECT_EQ(got.duration, want.duration) << name;
  EXPECT_EQ(got.beats, want.beats) << name;
  EXPECT_EQ(got.strategy, want.strategy) << name;
  EXPECT_EQ(got.outgoingStart, want.outgoingStart) << name;
  EXPECT_EQ(got.incomingStart, want.incomingStart) << name;
  EXPECT_EQ(got.outgoingResume, want.outgoingResume) << name;
  EXPECT_EQ(got.incomingResume, want.incomingResume) << name;
  EXPECT_EQ(got.outgoingTempoRatio, want.outgoingTempoRatio) << name;
  EXPECT_EQ(got.incomingTempoRatio, want.incomingTempoRatio) << name;
  EXPECT_EQ(got.targetBpm, want.targetBpm) << name;
  EXPECT_EQ(got.summary, want.summary) << name;
  ASSERT_EQ(got.channels.size(), want.channels.size()) << name;
  for (std::size_t c = 0; c < got.channels.size(); ++c) {
    ASSERT_EQ(got.channels[c].size(), want.channels[c].size()) << name;
    EXPECT_EQ(std::memcmp(got.channels[c].data(), want.channels[c].data(), got.channels[c].size() * sizeof(float)), 0)
        << name << ", channel " << c;
  }
}

TEST(RenderJob, TakingTheTasksChannelsChangesNothing) {
  // The binding hands its task over and the job keeps the channels as its
  // audio; a caller that keeps its task gets the job on copies. Short
  // tracks at both common rates, one resampled, and one refused.
  const auto pair = [](std::uint32_t outgoing_hz, std::uint32_t incoming_hz, std::size_t incoming_channels) {
    RenderTransitionTask task;
    task.outgoing = drum_track(124.0f, outgoing_hz, 5.0, 2, 82.4f);
    task.incoming = drum_track(128.0f, incoming_hz, 5.0, incoming_channels, 110.0f);
    task.diagnostics = true;
    return task;
  };
  const struct {
    const char* name;
    RenderTransitionTask task;
  } cases[] = {
      {"44.1 kHz pair", pair(44100, 44100, 2)},
      {"48 kHz pair", pair(48000, 48000, 2)},
      {"44.1 kHz resampled to 48 kHz", pair(44100, 48000, 2)},
      {"channel counts refused", pair(48000, 48000, 3)},
  };
  for (const auto& c : cases) {
    const RenderTransitionTask kept = c.task;
    // A const lvalue task is only read, so the job works on copies of its channels.
    const JsTransitionResult copied = compute(kept);
    EXPECT_EQ(kept.outgoing.channels, c.task.outgoing.channels) << c.name;  // a kept task is only read
    EXPECT_EQ(kept.incoming.channels, c.task.incoming.channels) << c.name;

    RenderTransitionTask handed = c.task;
    // An rvalue task gives up its channels to the job, even when the job refuses it.
    const JsTransitionResult taken = compute(std::move(handed));
    EXPECT_TRUE(handed.outgoing.channels.empty()) << c.name;  // the job took them
    EXPECT_TRUE(handed.incoming.channels.empty()) << c.name;
    // Moving the channels in must not change a single field or sample bit.
    expect_same_result(taken, copied, c.name);
  }
}

}  // namespace
}  // namespace segue
