#include "monitor/probe_queue.h"

#include <utility>

#include "common/failures.h"
#include "control/lwcp_control_probe.h"
#include "monitor/livewire_monitor.h"

namespace Varnel::Livewire::Pellicor {

ProbeList::ProbeList(size_t threads) : max_threads_(threads) {}

ProbeList::~ProbeList() {
  // Queued probes are dropped and running ones see their token cancelled;
  // their connections abort at once, so the joins below take a moment only.
  shutdown_.request_stop();
  threads_.clear();
}

void ProbeList::Start(Probe probe, std::stop_token run_token) {
  std::lock_guard lock(mutex_);
  Entry& entry = entries_.emplace_back();
  entry.probe = std::move(probe);
  entry.run_token = std::move(run_token);
  const size_t unclaimed = entries_.size() - next_;
  if (unclaimed > idle_ && threads_.size() < max_threads_) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (...) {
      // Without any thread the probe would never end and the one-shot wait
      // would hang; with one, it runs later.
      if (threads_.empty()) {
        entries_.pop_back();
        throw;
      }
    }
  }
  changed_.notify_all();
}

void ProbeList::WaitAll() {
  std::unique_lock lock(mutex_);
  // After Ctrl+C the queue ends here at once, even while every thread is
  // still busy with a probe that has yet to notice.
  DropStopped();
  changed_.wait(lock, [this] { return ended_ == entries_.size(); });
  bool cancelled = false;
  for (const Entry& entry : entries_) {
    if (entry.outcome == Outcome::kFailed) {
      std::rethrow_exception(entry.failure);
    }
    cancelled = cancelled || entry.outcome == Outcome::kCancelled;
  }
  if (cancelled) {
    throw OperationCancelled();
  }
}

size_t ProbeList::Size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void ProbeList::Work() {
  const std::stop_token shutdown = shutdown_.get_token();
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool has_work = changed_.wait(
        lock, shutdown, [this] { return next_ < entries_.size(); });
    --idle_;
    if (!has_work || shutdown.stop_requested()) {
      return;
    }
    DropStopped();
    if (next_ == entries_.size()) {
      continue;
    }
    Entry& entry = entries_[next_++];
    lock.unlock();
    std::exception_ptr failure;
    const Outcome outcome = Run(entry, failure);
    lock.lock();
    entry.outcome = outcome;
    entry.failure = std::move(failure);
    entry.probe = nullptr;
    ++ended_;
    changed_.notify_all();
  }
}

void ProbeList::DropStopped() {
  // Starting each of millions of queued probes only to see it throw would
  // keep a stopped run waiting for seconds; they end here without running.
  // A probe of a run still going stops the sweep, and those behind it are
  // swept when they come to the front.
  const size_t first = next_;
  while (next_ < entries_.size() &&
         entries_[next_].run_token.stop_requested()) {
    Entry& entry = entries_[next_++];
    entry.outcome = Outcome::kCancelled;
    entry.probe = nullptr;
  }
  if (next_ != first) {
    ended_ += next_ - first;
    changed_.notify_all();
  }
}

ProbeList::Outcome ProbeList::Run(Entry& entry, std::exception_ptr& failure) {
  std::stop_source linked;
  const auto cancel = [&linked] { linked.request_stop(); };
  std::stop_callback from_run(entry.run_token, cancel);
  std::stop_callback from_end(shutdown_.get_token(), cancel);
  try {
    entry.probe(linked.get_token());
    return Outcome::kDone;
  } catch (const OperationCancelled&) {
    return Outcome::kCancelled;
  } catch (...) {
    failure = std::current_exception();
    return Outcome::kFailed;
  }
}

void LivewireMonitor::QueueControlQueries(
    const CommandLine& options,
    std::span<const AllocationObservation> allocations, UsageCatalog& catalog,
    QueryRegistry& registry, ProbeList& probes, ProbeLimiter& limiter,
    const std::stop_token& token, platform::TcpConnector& tcp,
    platform::Clock& clock) {
  if (!options.Query) {
    return;
  }
  for (const AllocationObservation& allocation : allocations) {
    if (!allocation.Owner.IsUsed()) {
      continue;
    }
    const Ipv4Address owner = allocation.Owner.Address();
    const int32_t element = allocation.Owner.ElementNumber();
    if (!registry.ControlQueries.Add(ControlQueryKey{owner, element})) {
      continue;
    }
    probes.Start(
        [&catalog, owner, element, &limiter, &tcp,
         &clock](const std::stop_token& probe_token) {
          CollectControlAsync(catalog, owner, element, limiter, probe_token,
                              tcp, clock);
        },
        token);
  }
}

void LivewireMonitor::CollectControlAsync(UsageCatalog& catalog,
                                          Ipv4Address owner, int32_t element,
                                          ProbeLimiter& limiter,
                                          const std::stop_token& token,
                                          platform::TcpConnector& tcp,
                                          platform::Clock& clock) {
  limiter.Acquire(token);
  // The slot goes back on every way out, and only after the answer is
  // stored, so the catalog has it before the next probe starts.
  struct SlotRelease {
    ProbeLimiter& limiter;
    ~SlotRelease() { limiter.Release(); }
  } release{limiter};
  if (const std::optional<ControlObservation> answer =
          LwcpControlProbe::QueryAsync(owner, element, token, tcp, clock)) {
    catalog.Observe(*answer);
  }
}

}  // namespace Varnel::Livewire::Pellicor
