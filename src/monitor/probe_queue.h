#ifndef PELLICOR_MONITOR_PROBE_QUEUE_H_
#define PELLICOR_MONITOR_PROBE_QUEUE_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace Varnel::Livewire::Pellicor {

// The console probes one run has started. They run concurrently, in the
// order in which they were started, on a few threads of the list's own; a
// one-shot run waits for all of them, and destroying the list cancels the
// probes still queued or running and waits for them, so none outlives the
// run's catalog and limiter. Once the run's token is cancelled, probes that
// have not begun end as cancelled without ever being called.
class ProbeList {
 public:
  // One probe; it receives a token that is cancelled when the run's token is
  // or when the list is destroyed.
  using Probe = std::function<void(std::stop_token)>;

  // The number of threads is the most probes that can run at once.
  explicit ProbeList(size_t threads = 8);
  ProbeList(const ProbeList&) = delete;
  ProbeList& operator=(const ProbeList&) = delete;
  ~ProbeList();

  // Appends `probe` and returns at once; it runs when a thread is free.
  void Start(Probe probe, std::stop_token run_token);
  // Waits until every probe started so far has ended. Throws the failure of
  // the first probe that failed, else OperationCancelled when a probe ended
  // cancelled.
  void WaitAll();
  // The number of probes started.
  size_t Size() const;

 private:
  enum class Outcome { kPending, kDone, kCancelled, kFailed };
  struct Entry {
    Probe probe;
    std::stop_token run_token;
    Outcome outcome = Outcome::kPending;
    std::exception_ptr failure;
  };

  void Work();
  // Ends as cancelled, without running them, the unclaimed probes at the
  // front of the queue whose run has been stopped. Needs the lock.
  void DropStopped();
  // Runs one probe with a token linked to the run's and to the list's end.
  Outcome Run(Entry& entry, std::exception_ptr& failure);

  const size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  // Entries never move once made (a deque keeps references stable).
  std::deque<Entry> entries_;
  size_t next_ = 0;
  size_t ended_ = 0;
  size_t idle_ = 0;
  std::stop_source shutdown_;
  std::vector<std::jthread> threads_;
};

}  // namespace Varnel::Livewire::Pellicor

#endif  // PELLICOR_MONITOR_PROBE_QUEUE_H_
