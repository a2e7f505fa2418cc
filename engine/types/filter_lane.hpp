// Filter lane records: a second-order filter whose cutoff follows an
// automation over the transition. The planner puts lanes into the plan; the
// DSP stage applies them (engine/dsp/filters.hpp).
#pragma once

#include <cstdint>
#include <optional>

#include "engine/types/automation.hpp"

namespace segue {

enum class FilterKind : std::uint8_t {
  LowPass = 0,
  HighPass = 1,
  LowShelf = 2,   // uses gain_db
  HighShelf = 3,  // uses gain_db
  Peaking = 4,    // uses gain_db
};

struct FilterLane {
  Automation cutoff;                  // cutoff (or centre) frequency in Hz
  std::optional<Automation> progress; // warps the sweep, 0 to 1; absent in planned lanes
  float q = 0.70710677f;              // quality factor, > 0
  float gain_db = 0.0f;               // shelves and peaking only
  FilterKind kind = FilterKind::LowPass;
};

}  // namespace segue
