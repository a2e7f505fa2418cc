// Module entry of segue.node: resolves the Node-API table and registers the
// module's exports, one line each.
#include <node_api.h>

#include "src/analyze_track/call.hpp"
#include "src/audio_writer/audio_writer.hpp"
#include "src/decode_audio/decode_audio.hpp"
#include "src/host/exports.hpp"
#include "src/host/napi_table.hpp"
#include "src/limits/limits.hpp"
#include "src/render_transition/call.hpp"
#include "src/probe_audio/probe_audio.hpp"
#include "src/resample_audio/resample_audio.hpp"

namespace segue::host {

const NapiTable& napi() {
  // A function-local static: resolved once, thread-safely, by whichever
  // environment registers first.
  static const NapiTable table = load_napi_table();
  return table;
}

}  // namespace segue::host

extern "C" __attribute__((visibility("default"))) napi_value napi_register_module_v1(napi_env env,
                                                                                   napi_value exports) {
  static constexpr segue::host::ExportEntry entries[] = {
      {"renderTransition", "render_transition", segue::render_transition::render_transition},
      {"limits", "limits", nullptr, segue::limits::create_limits},
      {"decodeAudio", "decode_audio", segue::decode_audio::decode_audio},
      {"probeAudio", "probe_audio", segue::probe_audio::probe_audio},
      {"createAudioWriter", "create_audio_writer", segue::audio_writer::create_audio_writer},
      {"resampleAudio", "resample_audio", segue::resample_audio::resample_audio},
      {"analyzeTrack", "analyze_track", segue::analyze_track::analyze_track},
  };
  return segue::host::register_exports(env, exports, entries);
}
