/*
 * Implements createAudioWriter. read_arguments checks the path and options on the JavaScript
 * thread and packs them into an OpenJob. That job's run creates the codec writer on a worker, and
 * its resolve_value builds the JavaScript writer object, wrapping a heap-held shared pointer to a
 * WriterState. Each write, close or abort call becomes a StepJob that holds its own copy of that
 * pointer. enqueue appends the step to `waiting`, and start_next queues the front step only while
 * none is busy. A finished job's destructor clears `busy` and starts the next one, so steps run
 * one at a time in call order, even after the object itself has been collected.
 */
#include "src/audio_writer/audio_writer.hpp"

#include <cmath>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

#include "engine/codec/writer.hpp"
#include "src/codec_call/js_values.hpp"
#include "src/codec_call/codec_job.hpp"
#include "src/host/channels.hpp"
#include "src/host/values.hpp"
#include "src/host/napi_table.hpp"

namespace segue::audio_writer {
namespace {

using codec_call::BindingResult;
using codec_call::CodecJob;
using host::fail;
using host::napi;

// Shared by the JavaScript object and every step in flight or waiting, so
// the file stays open for them whatever the collector does meanwhile.
// Touched on the JavaScript thread, except `writer` inside the one step
// that is running.
struct WriterState {
  // Filled by OpenJob::run right after the state is made, before any object can wrap it; steps
  // dereference it without checking.
  std::optional<codec::AudioWriter> writer;
  // The channel count every write must match.
  std::size_t channels = 0;
  // True from the moment start_next queues a step until that step's job is destroyed; while it is
  // set, start_next queues nothing.
  bool busy = false;
  // Steps made but not yet queued, in call order; each owns its work item
  // (promise and background work created) until it is queued.
  std::deque<host::WorkItem*> waiting;
};
using StatePtr = std::shared_ptr<WriterState>;

// Declared ahead because StepJob's destructor calls it, and it in turn casts work items back to
// StepJob.
void start_next(napi_env env, const StatePtr& state);

class StepJob final : public CodecJob {
 public:
  enum class Step { Write, Close, Abort };
  StepJob(napi_env env, StatePtr state, Step step) : CodecJob("AudioWriter"), env_(env), state_(std::move(state)), step_(step) {}

  // The host deletes a job on the JavaScript thread once its step has
  // completed, on every path: the moment to let the next step run. (The
  // next one is only queued here, so it settles after this one.)
  ~StepJob() override {
    // A job that start_next never took never set `busy`, so it must not clear a flag that another
    // running step still holds.
    if (!started_) return;
    state_->busy = false;
    start_next(env_, state_);
  }

  // Samples frame by frame, copied on the JavaScript thread by `method` and read only by a Write
  // step.
  std::vector<float> interleaved;
  // Set by start_next just before queueing; it tells the destructor that this job owns the `busy`
  // flag.
  bool started_ = false;

  void run() override {
    codec::AudioWriter& writer = *state_->writer;
    switch (step_) {
      case Step::Write:
        // The error is stored for CodecJob::resolution to reject with; a failed write does not
        // stop later steps from running.
        if (auto written = writer.write(interleaved); !written) error = std::move(written.error());
        // Frees the copy at once instead of keeping it until the job is deleted.
        interleaved = {};
        break;
      case Step::Close:
        if (auto frames = writer.close(); frames) {
          // Kept for resolve_value, which runs later on the JavaScript thread.
          frames_ = *frames;
        } else {
          error = std::move(frames.error());
        }
        break;
      case Step::Abort:
        // Abort sets no error, so its promise resolves with undefined.
        writer.abort();
        break;
    }
  }

 private:
  BindingResult<napi_value> resolve_value(napi_env env) override {
    // Close resolves with the frame count as a JavaScript number; write and abort resolve with
    // undefined.
    if (step_ == Step::Close) return host::number_value(env, static_cast<double>(frames_));
    napi_value undefined = nullptr;
    if (napi_status s = napi().napi_get_undefined(env, &undefined); s != napi_ok) return fail("", s);
    return undefined;
  }

  napi_env env_;
  StatePtr state_;
  Step step_;
  std::uint64_t frames_ = 0;
};

// Loops because a step whose queueing fails is settled at once, and deleting its job clears
// `busy`, so the steps waiting behind it are still taken.
void start_next(napi_env env, const StatePtr& state) {
  while (!state->busy && !state->waiting.empty()) {
    host::WorkItem* item = state->waiting.front();
    state->waiting.pop_front();
    static_cast<StepJob*>(item->job.get())->started_ = true;
    // Set before queueing, so a nested start_next reached from a job's destructor cannot queue a
    // second step at the same time.
    state->busy = true;
    if (napi_status s = napi().napi_queue_async_work(env, item->work); s != napi_ok) {
      // Its promise is already the caller's: settle it with the host's
      // status; deleting the job lets the steps after it go on.
      host::complete_work(env, s, item);
    }
  }
}

// The promise of a step, which runs now or after the steps before it.
BindingResult<napi_value> enqueue(napi_env env, const StatePtr& state, std::unique_ptr<StepJob> job) {
  // create_work makes the promise and the work item but does not queue them; the step waits its
  // turn in `waiting`. For example, with three writes fired without awaiting, the first is queued,
  // the other two wait, and each job's destructor starts the next.
  napi_value promise = nullptr;
  auto item = host::create_work(env, std::move(job), promise);
  // A step that fails here never enters `waiting`, so the other steps keep their order.
  if (!item) return std::unexpected(std::move(item.error()));
  state->waiting.push_back(*item);
  start_next(env, state);
  return promise;
}

// The native body of each method: finds the writer behind `this`, then
// makes the step. Returns the promise or throws.
template <StepJob::Step step>
napi_value method(napi_env env, napi_callback_info info) {
  // Indexed by the enum's value, so its order must match Write, Close, Abort.
  static constexpr const char* kNames[] = {"AudioWriter.write", "AudioWriter.close", "AudioWriter.abort"};
  const char* name = kNames[static_cast<int>(step)];
  try {
    std::size_t argc = 1;
    napi_value args[1] = {nullptr};
    napi_value self = nullptr;
    // Reads one argument; if it is missing, Node-API fills it with undefined, and write then fails
    // in float32_channels with "got undefined".
    if (napi_status s = napi().napi_get_cb_info(env, info, &argc, args, &self, nullptr); s != napi_ok) {
      host::throw_error(env, {"Failed to initialize napi function call.", s});
      return nullptr;
    }
    void* wrapped = nullptr;
    // Only an object built by OpenJob::resolve_value has a StatePtr wrapped in it; any other
    // `this` throws.
    if (self == nullptr || napi().napi_unwrap(env, self, &wrapped) != napi_ok || wrapped == nullptr) {
      host::throw_error(env, {std::string(name) + " must be called on a writer from createAudioWriter"});
      return nullptr;
    }
    const StatePtr& state = *static_cast<StatePtr*>(wrapped);
    // The job copies the shared pointer, so the state outlives the JavaScript object. If the code
    // below throws, the job is destroyed unstarted and leaves `busy` alone.
    auto job = std::make_unique<StepJob>(env, state, step);
    if constexpr (step == StepJob::Step::Write) {
      auto channels = codec_call::float32_channels(env, args[0], name);
      if (!channels) {
        host::throw_error(env, channels.error());
        return nullptr;
      }
      if (channels->size() != state->channels) {
        host::throw_error(env, {std::string(name) + ": expected " + std::to_string(state->channels) +
                                   " channels, got " + std::to_string(channels->size())});
        return nullptr;
      }
      // float32_channels guarantees at least one channel and that all channels have one length, so
      // front() is valid.
      const std::size_t frames = channels->front().size();
      const std::size_t count = channels->size();
      // The copy is needed because the spans are valid only during this call. Channel c goes to
      // positions c, c+count, and so on: two channels of three frames become L0 R0 L1 R1 L2 R2.
      job->interleaved.resize(frames * count);
      for (std::size_t c = 0; c < count; ++c) {
        const float* in = (*channels)[c].data();
        float* out = job->interleaved.data() + c;
        for (std::size_t f = 0; f < frames; ++f) out[f * count] = in[f];
      }
    }
    auto promise = enqueue(env, state, std::move(job));
    if (!promise) {
      host::throw_error(env, promise.error());
      return nullptr;
    }
    return *promise;
  } catch (const std::bad_alloc&) {
    host::throw_error(env, {std::string(name) + ": out of memory copying the channels", napi_generic_failure});
    return nullptr;
  }
}

// Runs when the object is collected and frees only this shared pointer; steps still in flight keep
// the state alive.
void release_state(napi_env, void* data, void*) { delete static_cast<StatePtr*>(data); }

// Its fields are filled by read_arguments on the JavaScript thread before run is called on a
// worker.
class OpenJob final : public CodecJob {
 public:
  OpenJob() : CodecJob("createAudioWriter") {}

  std::string path;
  codec::WriterSettings settings;

  void run() override {
    auto writer = codec::AudioWriter::create(path, settings);
    if (!writer) {
      error = std::move(writer.error());
      return;
    }
    // The state is made only after create succeeds, so every wrapped state holds a writer.
    state_ = std::make_shared<WriterState>();
    state_->channels = settings.channels;
    state_->writer.emplace(std::move(*writer));
  }

  BindingResult<napi_value> resolve_value(napi_env env) override {
    // CodecJob::resolution calls this only when run set no error, so `state_` and its writer
    // exist.
    const codec::AudioWriter& writer = *state_->writer;
    auto path_value = host::string_value(env, writer.path());
    if (!path_value) return path_value;
    // Reports the writer's actual rate, which may differ from the one requested in settings.
    auto rate = host::number_value(env, writer.file_rate_hz());
    if (!rate) return rate;
    auto channels = host::number_value(env, static_cast<double>(settings.channels));
    if (!channels) return channels;
    auto format = codec_call::format_value(env, writer.format());
    if (!format) return format;
    // The data properties are enumerable but neither writable nor configurable.
    const auto data = static_cast<napi_property_attributes>(napi_enumerable);
    const napi_property_descriptor properties[] = {
        {"path", nullptr, nullptr, nullptr, nullptr, *path_value, data, nullptr},
        {"sampleRate", nullptr, nullptr, nullptr, nullptr, *rate, data, nullptr},
        {"channels", nullptr, nullptr, nullptr, nullptr, *channels, data, nullptr},
        {"format", nullptr, nullptr, nullptr, nullptr, *format, data, nullptr},
        {"write", nullptr, method<StepJob::Step::Write>, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"close", nullptr, method<StepJob::Step::Close>, nullptr, nullptr, nullptr, napi_default, nullptr},
        {"abort", nullptr, method<StepJob::Step::Abort>, nullptr, nullptr, nullptr, napi_default, nullptr},
    };
    napi_value object = nullptr;
    if (napi_status s = napi().napi_create_object(env, &object); s != napi_ok) return fail("Failed to create object", s);
    if (napi_status s = napi().napi_define_properties(env, object, std::size(properties), properties); s != napi_ok) {
      return fail("Failed to define properties", s);
    }
    // Stays owned here until the wrap succeeds, so a failed wrap frees it. After release,
    // release_state owns it.
    auto owned = std::make_unique<StatePtr>(state_);
    if (napi_status s = napi().napi_wrap(env, object, owned.get(), release_state, nullptr, nullptr); s != napi_ok) {
      return fail("Failed to wrap the writer", s);
    }
    owned.release();
    return object;
  }

 private:
  StatePtr state_;
};

// Undefined is rejected along with out-of-range values. 44100 passes; 0, 44100.5 and NaN fail,
// because NaN fails both comparisons.
BindingResult<std::uint32_t> whole_number(napi_env env, napi_value object, const char* field, double most,
                                          const std::string& what) {
  auto value = codec_call::property(env, object, field);
  if (!value) return std::unexpected(std::move(value.error()));
  auto number = codec_call::optional_number(env, *value, what);
  if (!number) return std::unexpected(std::move(number.error()));
  if (!*number || !(**number >= 1.0 && **number <= most) || std::floor(**number) != **number) {
    return fail(what);
  }
  return static_cast<std::uint32_t>(**number);
}

BindingResult<codec::SampleFormat> sample_format(napi_env env, napi_value options) {
  auto value = codec_call::property(env, options, "sampleFormat");
  if (!value) return std::unexpected(std::move(value.error()));
  const std::string_view type = codec_call::type_of(env, *value);
  // A missing sampleFormat defaults to 16-bit PCM.
  if (type == "undefined") return codec::SampleFormat::Pcm16;
  std::string text;
  if (type == "number") {
    double number = 0.0;
    napi().napi_get_value_double(env, *value, &number);
    // Only the numbers 16 and 24 are turned into text; any other number becomes "?", and other
    // non-string types leave the text unset.
    text = number == 16.0 ? "16" : number == 24.0 ? "24" : "?";
  } else if (auto string = codec_call::string_if_any(env, *value); string && *string) {
    text = **string;
  }
  for (auto format : {codec::SampleFormat::Pcm16, codec::SampleFormat::Pcm24, codec::SampleFormat::Float32}) {
    if (text == codec::sample_format_name(format)) return format;
  }
  return fail("createAudioWriter: options.sampleFormat must be 16, 24 or 32f");
}

// Checks run in order: path, options, sampleRate, channels, sampleFormat. The first failure is
// thrown by promise_call. A null options value has type "null", so it fails the object check.
BindingResult<std::unique_ptr<OpenJob>> read_arguments(napi_env env, napi_value (&args)[2]) {
  auto path = codec_call::string_if_any(env, args[0]);
  if (!path) return std::unexpected(std::move(path.error()));
  // Non-strings read as nothing here, and they are rejected together with the empty string.
  if (!*path || (*path)->empty()) return fail("createAudioWriter: path must be a non-empty string");
  if (codec_call::type_of(env, args[1]) != "object") {
    return fail("createAudioWriter: options must be an object with sampleRate and channels");
  }
  // The upper bound keeps the value inside the range that the uint32 cast in whole_number can
  // hold.
  auto rate = whole_number(env, args[1], "sampleRate", 2147483647.0,
                           "createAudioWriter: options.sampleRate must be a whole number of Hz from 1 to 2147483647");
  if (!rate) return std::unexpected(std::move(rate.error()));
  auto channels = whole_number(env, args[1], "channels", 255.0,
                               "createAudioWriter: options.channels must be a whole number from 1 to 255");
  if (!channels) return std::unexpected(std::move(channels.error()));
  auto format = sample_format(env, args[1]);
  if (!format) return std::unexpected(std::move(format.error()));
  auto job = std::make_unique<OpenJob>();
  job->path = std::move(**path);
  // Aggregate order: rate, channels, then format.
  job->settings = {*rate, *channels, *format};
  return job;
}

}  // namespace

napi_value create_audio_writer(napi_env env, napi_callback_info info) {
  // Missing arguments read as undefined, so a call without options fails the object check.
  return codec_call::promise_call<2>(env, info, "createAudioWriter", read_arguments);
}

}  // namespace segue::audio_writer
