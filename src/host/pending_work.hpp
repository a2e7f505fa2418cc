// The background work of one environment that has not completed yet, so
// that the environment's teardown does not have to wait for all of it.
//
// When a worker is terminated or an environment otherwise goes away, the
// host first waits for every queued work item to run and complete; 16
// queued renders held a worker's termination for seconds. Teardown instead:
//   - cancels every item that has not started (napi_cancel_async_work; its
//     completion then runs with napi_cancelled and rejects the promise as
//     AbortError, as any cancelled work does);
//   - asks every running item to stop at the job's next stage boundary (its
//     completion then rejects it the same way).
// Three moments trigger it: the environment's `process` 'exit' event
// (process.exit() drains the thread pool and exits without running any
// completion or cleanup hook); the first completion in the environment that
// can no longer settle its promise because JavaScript cannot run there any
// more (Node tears a terminated worker down that way: it runs the
// completions of finished work before any cleanup hook); and the
// environment's instance-data finaliser (for hosts that finalise before
// draining their queue). Nothing else does: the calls themselves offer no
// cancellation. The 'exit' listener is added once per environment, when its
// first work is queued.
//
// One list per environment, kept as the module's instance data; all of it
// is used on that environment's JavaScript thread only. The list is shared
// with every item it holds, so an item completing after the finaliser still
// finds it.
#pragma once

#include <node_api.h>

#include <memory>
#include <vector>

namespace segue::host {

struct WorkItem;

class PendingWork {
 public:
  // The environment's list, created (and set as its instance data) on
  // first use. Null if the host refuses the instance data.
  static std::shared_ptr<PendingWork> of(napi_env env);

  void add(WorkItem* item);
  // No effect for an item that is not in the list.
  void remove(WorkItem* item);

  // Cancels what has not started and stops what runs (see above). The
  // items stay listed until their completions remove them.
  void tear_down(napi_env env);

 private:
  std::vector<WorkItem*> items_;
};

}  // namespace segue::host
