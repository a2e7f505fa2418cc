// Track analysis pieces with exact truth: keys and their Camelot codes, the
// grid fit through a frame-quantised tracker, the sub-millisecond onset
// strength and grid refinement, tempo stretches, cue windows, and the
// checks of the whole analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "engine/detection/cues.hpp"
#include "engine/detection/grid_fit.hpp"
#include "engine/detection/key.hpp"
#include "engine/detection/onset_signal.hpp"
#include "engine/detection/tempo_changes.hpp"
#include "engine/detection/track_analysis.hpp"
#include "test/support/random.hpp"

namespace segue::detection {
namespace {

constexpr double kFrameSeconds = 512.0 / 44100.0;

double quantised(double seconds) { return std::round(seconds / kFrameSeconds) * kFrameSeconds; }

TEST(DetectionKey, NamesAndCamelotCodesFollowTheCircleOfFifths) {
  struct Row {
    int tonic;
    bool minor;
    const char* name;
    const char* camelot;
  };
  const Row rows[] = {
      {0, false, "C major", "8B"},  {9, true, "A minor", "8A"},   {7, false, "G major", "9B"},
      {4, true, "E minor", "9A"},   {11, false, "B major", "1B"}, {8, true, "G# minor", "1A"},
      {5, false, "F major", "7B"},  {2, true, "D minor", "7A"},   {1, false, "Db major", "3B"},
      {6, false, "F# major", "2B"}, {3, true, "Eb minor", "2A"},  {1, true, "C# minor", "12A"},
      {4, false, "E major", "12B"}, {10, true, "Bb minor", "3A"},
  };
  for (const Row& row : rows) {
    const MusicalKey key = make_key(row.tonic, row.minor);
    EXPECT_EQ(key.name, row.name);
    EXPECT_EQ(key.camelot, row.camelot) << row.name;
  }
}

TEST(DetectionGridFit, LeastSquaresThroughQuantisedBeatsIgnoresSlipsAndSkips) {
  const double period = 60.0 / 123.7;
  std::vector<double> beats;
  for (int k = 0; k < 240; ++k) {
    if (k == 50) continue;  // a skipped beat
    // Half a beat off for a stretch, as a tracker does in a drumless break.
    const double slip = (k >= 100 && k < 120) ? 0.5 * period : 0.0;
    beats.push_back(quantised(0.137 + k * period + slip));
  }
  const auto fit = fit_tracked_beats(beats);
  ASSERT_TRUE(fit.has_value());
  EXPECT_NEAR(fit->grid.period_seconds / period, 1.0, 1e-4);
  // The line passes through the true grid within a frame's rounding.
  const double k = std::round((5.0 - fit->grid.anchor_seconds) / fit->grid.period_seconds);
  EXPECT_NEAR(std::remainder(fit->grid.beat(k) - 0.137, period), 0.0, 0.002);
  EXPECT_NEAR(fit->inlier_share, 219.0 / 239.0, 1e-9);

  EXPECT_FALSE(fit_tracked_beats(std::vector<double>{0.0, 0.5, 1.0}).has_value());
}

// Decaying noise bursts starting exactly at `starts`, over a faint noise
// floor: the onsets the fine strength is meant to find.
std::vector<float> bursts(const std::vector<double>& starts, double seconds, double rate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  fixtures::SeededRandom random(7);
  for (float& s : samples) s = 0.0005f * random.signed_unit();
  for (double start : starts) {
    const auto first = static_cast<std::size_t>(std::ceil(start * rate));
    for (std::size_t i = first; i < samples.size() && i < first + static_cast<std::size_t>(0.2 * rate); ++i) {
      const double t = static_cast<double>(i) / rate - start;
      samples[i] += 0.5f * random.signed_unit() * static_cast<float>(std::exp(-t / 0.03));
    }
  }
  return samples;
}

TEST(DetectionGridFit, OnsetStrengthPeaksAtTheAttackAndRefinementFindsTheGridToASubMillisecond) {
  const double rate = 44100.0;
  const double period = 60.0 / 126.0;
  const double phase = 0.2513;
  std::vector<double> starts;
  for (int k = 0; k < 120; ++k) starts.push_back(phase + k * period);
  const std::vector<float> samples = bursts(starts, 60.0, rate);
  const FineOnsets fine(samples, rate);

  // The strength at the attack beats the strength 2 ms either side of it.
  for (double start : {starts[3], starts[60]}) {
    EXPECT_GT(fine.strength(start), fine.strength(start - 0.002));
    EXPECT_GT(fine.strength(start), fine.strength(start + 0.002));
    EXPECT_GT(fine.strength(start), 20.0);
  }

  // Start 8 ms and 0.02 % away, as a tracker's line might.
  const Grid guess{phase + 0.008, period * 1.0002};
  const Grid refined = refine_grid(guess, fine, 0.0, 60.0);
  EXPECT_NEAR(refined.period_seconds / period, 1.0, 2e-5);
  const double k = std::round((refined.anchor_seconds - phase) / period);
  EXPECT_NEAR(refined.anchor_seconds - (phase + k * period), 0.0, 0.0005);
}

TEST(DetectionTempoChanges, OneStretchForASteadyTempoAndTwoAcrossAChange) {
  std::vector<double> steady;
  for (int k = 0; k < 200; ++k) steady.push_back(quantised(k * 60.0 / 124.0));
  const auto one = split_tempo(steady, 100.0);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_NEAR(one[0].bpm, 124.0, 0.3);
  EXPECT_EQ(one[0].end_seconds, 100.0);

  std::vector<double> changing;
  double t = 0.0;
  for (int k = 0; k < 80; ++k, t += 60.0 / 120.0) changing.push_back(quantised(t));
  const double change = t;
  for (int k = 0; k < 80; ++k, t += 60.0 / 128.0) changing.push_back(quantised(t));
  const auto two = split_tempo(changing, t);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_NEAR(two[1].start_seconds, change, 4 * 0.5);
  EXPECT_NEAR(two[0].bpm, 120.0, 0.3);
  EXPECT_NEAR(two[1].bpm, 128.0, 0.3);
  EXPECT_EQ(two[0].end_seconds, two[1].start_seconds);
}

// Beats at 120 BPM, then a tempo ramping evenly to 132 BPM over 32 beats,
// then 132 BPM: no constant grid fits the ramp, so the analysis follows the
// tracker there and keeps the fitted grids either side.
TEST(DetectionTrack, BeatsFollowATempoRampWithinAFewMilliseconds) {
  const double rate = 22050.0;
  std::vector<double> truth;
  double t = 0.3;
  for (int k = 0; k < 48; ++k, t += 60.0 / 120.0) truth.push_back(t);
  const double ramp_start = t;
  for (int k = 0; k < 32; ++k) {
    truth.push_back(t);
    t += 60.0 / (120.0 + 12.0 * (k + 0.5) / 32.0);
  }
  const double ramp_end = t;
  for (int k = 0; k < 64; ++k, t += 60.0 / 132.0) truth.push_back(t);
  const std::vector<float> samples = bursts(truth, t + 0.5, rate);
  auto audio = AudioBuffer::create({samples}, static_cast<std::uint32_t>(rate));
  ASSERT_TRUE(audio.has_value());
  auto analysis = analyze_track(*audio);
  ASSERT_TRUE(analysis.has_value());
  EXPECT_FALSE(analysis->tempo_changes.empty());
  double worst_ramp = 0.0, worst_steady = 0.0;
  for (double beat : truth) {
    double nearest = 1e9;
    for (double found : analysis->beats) nearest = std::min(nearest, std::abs(found - beat));
    (beat >= ramp_start && beat < ramp_end ? worst_ramp : worst_steady) = std::max(
        beat >= ramp_start && beat < ramp_end ? worst_ramp : worst_steady, nearest);
  }
  // A constant grid per stretch put ramp beats 220 ms off. (All beats here
  // sit about 3 ms early: the bursts' attacks, band-limited at 22.05 kHz.)
  EXPECT_LT(worst_ramp, 0.005);
  EXPECT_LT(worst_steady, 0.005);
  // One beat for each true one (the grid may carry on into the silence
  // after the music), and the bars counted on them.
  const auto inside = std::count_if(analysis->beats.begin(), analysis->beats.end(), [&](double beat) {
    return beat > truth.front() - 0.2 && beat < truth.back() + 0.2;
  });
  EXPECT_EQ(static_cast<std::size_t>(inside), truth.size());
  for (std::size_t i = 1; i < analysis->downbeats.size(); ++i) {
    const auto at = [&](double time) {
      return std::lower_bound(analysis->beats.begin(), analysis->beats.end(), time) - analysis->beats.begin();
    };
    EXPECT_EQ(at(analysis->downbeats[i]) - at(analysis->downbeats[i - 1]), 4);
  }
}

// Loud off-beat hats over a quiet kick on the beat, at 128 BPM, where the
// octave choice keeps the tracker's grid and so its phase: the beats are
// the kick's, where bars and mixes count them, not the hats' half a beat
// on (before, every beat sat on a hat).
TEST(DetectionTrack, BeatsLandOnAQuietKickNotOnLoudOffBeatHats) {
  const double rate = 22050.0;
  const double period = 60.0 / 128.0;
  const double first_kick = 0.4;
  const double seconds = 40.0;
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  fixtures::SeededRandom random(11);
  for (float& s : samples) s = 0.0005f * random.signed_unit();
  double previous_noise = 0.0;
  for (double kick = first_kick; kick + period < seconds; kick += period) {
    const auto start = static_cast<std::size_t>(std::ceil(kick * rate));
    for (std::size_t i = start; i < start + static_cast<std::size_t>(0.2 * rate); ++i) {
      const double t = static_cast<double>(i) / rate - kick;
      // A falling 90 to 50 Hz thump.
      const double phase = 2.0 * std::numbers::pi * (50.0 * t + 40.0 * 0.03 * (1.0 - std::exp(-t / 0.03)));
      samples[i] += static_cast<float>(0.25 * std::sin(phase) * std::exp(-t / 0.08));
    }
    const double hat = kick + 0.5 * period;
    const auto hat_start = static_cast<std::size_t>(std::ceil(hat * rate));
    for (std::size_t i = hat_start; i < hat_start + static_cast<std::size_t>(0.06 * rate); ++i) {
      const double t = static_cast<double>(i) / rate - hat;
      // White noise differenced: a bright, hiss-like hit.
      const double noise = random.signed_unit();
      samples[i] += static_cast<float>(0.6 * (noise - previous_noise) * std::exp(-t / 0.015));
      previous_noise = noise;
    }
  }
  auto audio = AudioBuffer::create({samples}, static_cast<std::uint32_t>(rate));
  ASSERT_TRUE(audio.has_value());
  auto analysis = analyze_track(*audio);
  ASSERT_TRUE(analysis.has_value());
  EXPECT_NEAR(analysis->bpm, 128.0, 0.05);
  ASSERT_GT(analysis->beats.size(), 40u);
  std::size_t on_kick = 0;
  for (double beat : analysis->beats) {
    if (std::abs(std::remainder(beat - first_kick, period)) < 0.010) ++on_kick;
  }
  EXPECT_GT(on_kick, analysis->beats.size() * 9 / 10) << "first beat at " << analysis->beats.front();
}

TEST(DetectionCues, BodyStartsAfterTheQuietIntroAndEndsWhereTheFadeStarts) {
  struct Case {
    std::vector<double> levels;
    double mix_in;
    double mix_out;
  };
  const Case cases[] = {
      // Silent intro, body, then a fade of four bars losing 15 dB.
      {{-120, -120, -10, -11, -10, -10, -10, -10, -13, -16, -20, -25}, 2, 8},
      // A quiet outro that does not fade: the body ends where it starts.
      {{-10, -10, -10, -10, -10, -10, -10, -10, -30, -31, -30}, 0, 8},
      // Body to the end: mix-out one bar after the last downbeat.
      {{-9, -10, -10, -11, -10, -10}, 0, 6},
      // A lone loud bar in the intro is not the body yet.
      {{-40, -10, -40, -40, -10, -10, -10, -10}, 4, 8},
      // A fade whose first bar loses little and whose third is an accent
      // louder than the body: the trend, not the first louder bar, decides.
      {{-10, -10, -10, -10, -10, -10, -10, -10, -10.6, -11.8, -8.5, -15, -17.2, -20, -24.4, -32.8}, 0, 8},
      // Bars alternating loud and soft up to an abrupt end: the soft bars
      // are the phrase, not a fade starting early.
      {{-12, -16, -12, -16, -12, -16, -12, -16, -12, -16, -40, -42}, 0, 10},
      // A drum fill dipping inside a body that is steady to the end is no fade.
      {{-10, -10, -10, -10, -10, -16, -10, -10, -10, -10}, 0, 10},
  };
  for (const Case& c : cases) {
    std::vector<double> downbeats;
    for (std::size_t i = 0; i < c.levels.size(); ++i) downbeats.push_back(static_cast<double>(i));
    const CueWindows cues = find_cues(c.levels, downbeats, static_cast<double>(c.levels.size()));
    EXPECT_EQ(cues.mix_in_seconds, c.mix_in);
    EXPECT_EQ(cues.mix_out_seconds, c.mix_out);
  }
  const CueWindows none = find_cues({}, {}, 12.5);
  EXPECT_EQ(none.mix_in_seconds, 0.0);
  EXPECT_EQ(none.mix_out_seconds, 12.5);
}

TEST(DetectionTrack, RefusesWhatItCannotAnalyse) {
  struct Case {
    std::size_t frames;
    std::uint32_t rate;
    std::uint32_t beats_per_bar;
    const char* text;
  };
  const Case cases[] = {
      {0, 44100, 4, "track is empty"},
      {100, 999, 4, "sample rate 999 Hz is outside 1000 to 384000"},
      {100, 384001, 4, "sample rate 384001 Hz is outside 1000 to 384000"},
      {1200001, 1000, 4, "track is 1200.0s, beyond the 1200s an analysis takes"},
      {100, 1000, 13, "beats per bar must be 2 to 12, got 13"},
  };
  for (const Case& c : cases) {
    auto audio = AudioBuffer::silent(1, c.frames, c.rate);
    ASSERT_TRUE(audio.has_value());
    auto result = analyze_track(*audio, DetectionSettings{c.beats_per_bar});
    ASSERT_FALSE(result.has_value()) << c.text;
    EXPECT_NE(result.error().to_text().find(c.text), std::string::npos) << result.error().to_text();
  }
}

}  // namespace
}  // namespace segue::detection
