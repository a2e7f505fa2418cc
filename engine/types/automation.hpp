// Automation records: everything that changes over a rendered transition is
// a function of the position t, 0 at the first output frame and 1 at the
// last. The planner writes these records into the plan; the DSP stage
// evaluates them (engine/dsp/automation.hpp).
//
// - Automations are breakpoint curves (gains, filter cutoffs, a filter lane's
//   progress). A segment runs from one point to the next and takes its shape
//   from its start point.
// - Fade shapes name closed-form fade-out and fade-in envelopes.
#pragma once

#include <cstdint>
#include <vector>

namespace segue {

// Shape of one segment; any other code evaluates as Linear.
enum class CurveShape : std::uint8_t {
  Linear = 0,
  SmoothStep = 1,
  EaseOut = 2,
  EaseIn = 3,
  Exponential = 4,        // geometric interpolation, linear unless both values are > 0
  SCurveExponential = 5,  // geometric interpolation over a rescaled logistic of u
};

struct AutomationPoint {
  float position = 0.0f;  // transition position, 0 to 1
  float value = 0.0f;     // linear gain, Hz or a progress fraction
  CurveShape shape = CurveShape::Linear;
};

// Points in non-decreasing position order, at least one; every automation the
// system builds starts at position 0.
struct Automation {
  std::vector<AutomationPoint> points;
};

// Fade curve; codes above 2 behave as SmoothStep.
enum class FadeShape : std::uint8_t {
  Linear = 0,
  EqualPower = 1,
  SmoothStep = 2,
};

// The mixer's reusable lists, living for the whole job. Each use clears and
// refills them; their capacity is kept.
struct GainEnvelope {
  std::vector<float> envelope;           // one gain per output frame
  std::vector<float> automation_values;  // one automation value per output frame
};

}  // namespace segue
