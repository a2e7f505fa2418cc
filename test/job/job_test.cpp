/*
 * Tests `compute` from the transition job on malformed requests, on the unchanged task and on stop
 * tokens, then the two render-layout helpers that reconcile rates and channel counts. Every
 * refused request must carry the first error in the job's step order and leave every other field
 * of the result at its neutral value. `track` and `task_of` build short quiet tones so that each
 * case changes only the one field it tests. The stop test runs one task three times: plainly, with
 * a stop source that never fires, and with one already fired.
 */
#include "src/render_transition/job/transition_job.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "test/support/track_input.hpp"

namespace segue {
namespace {

// A track of `seconds` of a quiet tone with a regular grid.
TrackInput track(std::size_t channels, std::uint32_t rate, double seconds, float bpm = 120.0f) {
  // The frame count truncates, so 1 s at 48000 Hz gives exactly 48000 frames.
  const auto frames = static_cast<std::size_t>(seconds * rate);
  Channel channel(frames);
  // The same channel is copied into every channel, so all channels start at equal length.
  for (std::size_t f = 0; f < frames; ++f) channel[f] = 0.1f * std::sin(0.05f * static_cast<float>(f));
  return fixtures::track_input(std::vector<Channel>(channels, channel), rate, bpm, seconds);
}

// The tracks are moved in; every other task field keeps its default.
RenderTransitionTask task_of(TrackInput outgoing, TrackInput incoming) {
  RenderTransitionTask task;
  task.outgoing = std::move(outgoing);
  task.incoming = std::move(incoming);
  return task;
}

// A rejected result carries no partial plan: zeros, empty strings and tempo ratios of 1.0. The
// rejection text is checked by each caller.
void expect_failure_values(const JsTransitionResult& result) {
  EXPECT_FALSE(result.rendered);
  EXPECT_TRUE(result.channels.empty());
  EXPECT_EQ(result.sampleRate, 0.0);
  EXPECT_EQ(result.duration, 0.0);
  EXPECT_EQ(result.beats, 0u);
  EXPECT_EQ(result.strategy, "");
  EXPECT_EQ(result.outgoingStart, 0.0);
  EXPECT_EQ(result.incomingStart, 0.0);
  EXPECT_EQ(result.outgoingResume, 0.0);
  EXPECT_EQ(result.incomingResume, 0.0);
  EXPECT_EQ(result.outgoingTempoRatio, 1.0);
  EXPECT_EQ(result.incomingTempoRatio, 1.0);
  EXPECT_EQ(result.targetBpm, 0.0);
  EXPECT_EQ(result.summary, "");
}

TEST(TransitionJob, FirstErrorOfTheStepOrderIsReported) {
  struct Case {
    const char* name;
    RenderTransitionTask task;
    const char* rejected;
  };
  std::vector<Case> cases;

  {  // Two bad tracks: only the outgoing one's error.
    TrackInput outgoing = track(2, 48000, 1);
    outgoing.channels.clear();
    // The incoming track is also broken, with rate 0, yet only the outgoing error may appear.
    TrackInput incoming = track(2, 48000, 1);
    incoming.sample_rate = 0;
    cases.push_back({"no channels", task_of(outgoing, incoming), "invalid audio: buffer needs at least one channel"});
  }
  {
    TrackInput outgoing = track(2, 48000, 1);
    outgoing.bpm = 0;
    cases.push_back({"bpm 0", task_of(outgoing, track(2, 48000, 1)),
                     "invalid beat analysis: bpm must be finite and positive, got 0"});
  }
  {  // Audio is checked before the grids.
    TrackInput outgoing = track(2, 48000, 1);
    outgoing.bpm = 0;
    TrackInput incoming = track(2, 48000, 1);
    // Channel 1 is one frame shorter than channel 0, while the outgoing bpm of 0 is also invalid;
    // the audio error must win.
    incoming.channels[1].pop_back();
    cases.push_back({"audio first", task_of(outgoing, incoming), "invalid audio: channels differ in length"});
  }
  {
    RenderTransitionTask task = task_of(track(2, 48000, 1), track(2, 48000, 1));
    // The window 10..=5 ends before it begins.
    task.incoming_region.start = TimeWindow{10, 5};
    cases.push_back({"region", std::move(task),
                     "unsupported configuration: incoming start window ends before it begins: 10..=5"});
  }
  {
    RenderTransitionTask task = task_of(track(2, 48000, 1), track(2, 48000, 1));
    // An explicitly empty list of lengths is refused outright rather than searched.
    task.beat_lengths = std::vector<std::uint32_t>{};
    cases.push_back({"empty beat lengths", std::move(task),
                     "unsupported configuration: beat_lengths constraint is empty, which admits no transition"});
  }
  {
    TrackInput incoming = track(2, 48000, 1);
    // Both channels remain but hold no frames, so only the has-audio check can catch this.
    for (Channel& channel : incoming.channels) channel.clear();
    cases.push_back({"no incoming audio", task_of(track(2, 48000, 1), incoming),
                     "invalid audio: both tracks must contain audio"});
  }
  // Neither side is mono, so no upmix applies (compare `render_channel_count(2, 6)` below).
  cases.push_back({"2 and 6 channels", task_of(track(2, 48000, 1), track(6, 48000, 1)),
                   "channel count mismatch: outgoing has 2, incoming has 6, and neither is mono"});

  for (const Case& c : cases) {
    const JsTransitionResult result = compute(c.task);
    EXPECT_EQ(result.rejected, c.rejected) << c.name;
    expect_failure_values(result);
  }
}

TEST(TransitionJob, LeavesTheTaskIntact) {
  // Different rates and channel counts make the job reconcile both.
  const RenderTransitionTask task = task_of(track(2, 48000, 2), track(1, 44100, 2));
  const RenderTransitionTask copy = task;
  (void)compute(task);
  EXPECT_EQ(task.outgoing.channels, copy.outgoing.channels);
  EXPECT_EQ(task.incoming.beats, copy.incoming.beats);
}

// Only a requested stop changes anything: a job whose stop source stays
// quiet renders exactly what the plain entry renders; a stopped one ends
// before its first long stage.
TEST(TransitionJob, StopsOnlyWhenAsked) {
  const RenderTransitionTask task = task_of(track(1, 2000, 10, 124.0f), track(1, 2000, 10, 126.0f));
  const JsTransitionResult plain = compute(task);
  ASSERT_TRUE(plain.rendered) << plain.rejected;

  std::stop_source quiet;
  // Each call gets a fresh copy of the task; a token that never fires must give the plain render
  // sample for sample.
  const JsTransitionResult kept = compute(RenderTransitionTask(task), quiet.get_token());
  EXPECT_TRUE(kept.rendered);
  EXPECT_EQ(kept.channels, plain.channels);
  EXPECT_EQ(kept.summary, plain.summary);

  std::stop_source stop;
  // The stop is requested before the job starts, so it must end with the stop rejection and no
  // audio.
  stop.request_stop();
  const JsTransitionResult stopped = compute(RenderTransitionTask(task), stop.get_token());
  EXPECT_FALSE(stopped.rendered);
  EXPECT_TRUE(stopped.channels.empty());
  EXPECT_EQ(stopped.rejected, "unsupported configuration: the job was stopped before it finished");
}

}  // namespace
}  // namespace segue

#include "src/render_transition/job/render_layout.hpp"

namespace segue {
namespace {

TEST(RenderLayout, SampleRateReconciliation) {
  PlannerConfig config = PlannerConfig::defaults(false);
  // With resampling allowed, 44100 and 48000 Hz render at 48000 Hz.
  EXPECT_EQ(render_sample_rate(config, 44100, 48000).value(), 48000u);
  config.allow_resampling = false;
  EXPECT_EQ(render_sample_rate(config, 44100, 48000).error().to_text(),
            "sample rate mismatch: outgoing is 44100 Hz, incoming is 48000 Hz, and resampling is disabled");
  EXPECT_EQ(render_sample_rate(config, 48000, 48000).value(), 48000u);
  // An explicit output rate wins even with resampling still disabled.
  config.output_sample_rate = 22050;
  EXPECT_EQ(render_sample_rate(config, 44100, 48000).value(), 22050u);
}

TEST(RenderLayout, ChannelCountReconciliation) {
  EXPECT_EQ(render_channel_count(2, 2).value(), 2u);
  // A mono side takes the other side's count: 1 with 2 gives 2, and 6 with 1 gives 6.
  EXPECT_EQ(render_channel_count(1, 2).value(), 2u);
  EXPECT_EQ(render_channel_count(2, 1).value(), 2u);
  EXPECT_EQ(render_channel_count(6, 1).value(), 6u);
  EXPECT_EQ(render_channel_count(2, 6).error().to_text(),
            "channel count mismatch: outgoing has 2, incoming has 6, and neither is mono");
}

}  // namespace
}  // namespace segue
