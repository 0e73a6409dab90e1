/*
 * Simulates consoles reached over TCP. Script sets how each endpoint behaves, and Connect records
 * every attempt, runs the script's connect step and returns a Connection that replays the read
 * steps in order. The connector and its connections share one mutex and condition variable.
 * Opening a gate, connecting and closing each notify it, so steps blocked in Perform, and callers
 * blocked in WaitUntilOpen, check their conditions again. Each Connection reports its close
 * through Closed, which keeps the open counts.
 */
#include "testing/fake_tcp.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/failures.h"

namespace Varnel::Livewire::Pellicor::testing {

class FakeTcpConnector::Connection final : public platform::TcpConnection {
 public:
  Connection(FakeTcpConnector& owner, size_t index,
             std::vector<FakeTcpStep> reads)
      : owner_(owner), index_(index), reads_(std::move(reads)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  // Destroying the connection is its close, so the connector must outlive every connection it
  // returned.
  ~Connection() override { owner_.Closed(index_); }

  void Write(std::span<const uint8_t> bytes, platform::TcpDeadline deadline,
             const std::stop_token& token) override {
    // The check comes before the record, so a cancelled or late write leaves no trace in writes.
    if (token.stop_requested() ||
        std::chrono::steady_clock::now() >= deadline) {
      throw OperationCancelled();
    }
    std::lock_guard lock(owner_.mutex_);
    owner_.records_[index_].writes.emplace_back(bytes.begin(), bytes.end());
  }

  size_t Read(std::span<uint8_t> buffer, platform::TcpDeadline deadline,
              const std::stop_token& token) override {
    {
      std::lock_guard lock(owner_.mutex_);
      // The count goes up before the cancellation check and again on each recursive call, so one
      // Read that passes a gate or an empty data step counts more than once.
      ++owner_.records_[index_].reads;
    }
    if (token.stop_requested()) {
      throw OperationCancelled();
    }
    // Past the last step the console behaves as closed, and every further read returns 0.
    if (next_ >= reads_.size()) {
      return 0;
    }
    FakeTcpStep& step = reads_[next_];
    if (step.kind == FakeTcpStep::Kind::kClose) {
      return 0;
    }
    if (step.kind != FakeTcpStep::Kind::kData) {
      // The gate is waited for once; what follows it is the next step.
      owner_.Perform(step, deadline, token);
      ++next_;
      return Read(buffer, deadline, token);
    }
    // A chunk larger than the buffer arrives over several reads, as it
    // would from a socket.
    const size_t count = std::min(buffer.size(), step.bytes.size() - offset_);
    std::memcpy(buffer.data(), step.bytes.data() + offset_, count);
    offset_ += count;
    if (offset_ == step.bytes.size()) {
      ++next_;
      offset_ = 0;
    }
    // An empty data step such as Data("") is used up above without giving any bytes. Reading on
    // avoids returning 0, which callers would take for a close.
    if (count == 0) {
      return Read(buffer, deadline, token);
    }
    return count;
  }

 private:
  FakeTcpConnector& owner_;
  size_t index_;
  std::vector<FakeTcpStep> reads_;
  size_t next_ = 0;
  size_t offset_ = 0;
};

FakeTcpConnector::~FakeTcpConnector() = default;

void FakeTcpConnector::Script(Ipv4Endpoint endpoint, FakeTcpScript script) {
  std::lock_guard lock(mutex_);
  scripts_[endpoint] = std::move(script);
}

void FakeTcpConnector::OpenGate(const std::string& name) {
  std::lock_guard lock(mutex_);
  open_gates_.insert(name);
  changed_.notify_all();
}

std::vector<FakeTcpRecord> FakeTcpConnector::Records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

size_t FakeTcpConnector::MaxOpen() const {
  std::lock_guard lock(mutex_);
  return max_open_;
}

size_t FakeTcpConnector::OpenNow() const {
  std::lock_guard lock(mutex_);
  return open_now_;
}

bool FakeTcpConnector::WaitUntilOpen(size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(20),
                           [&] { return open_now_ >= count; });
}

std::unique_ptr<platform::TcpConnection> FakeTcpConnector::Connect(
    Ipv4Endpoint endpoint, platform::TcpDeadline deadline,
    const std::stop_token& token) {
  FakeTcpScript script;
  size_t index;
  {
    std::lock_guard lock(mutex_);
    // The record is pushed before the connect step runs, so refused, expired and cancelled
    // attempts still show in Records with connected false.
    index = records_.size();
    FakeTcpRecord record;
    record.endpoint = endpoint;
    record.deadline = deadline;
    record.started = std::chrono::steady_clock::now();
    records_.push_back(record);
    const auto found = scripts_.find(endpoint);
    // An endpoint with no script refuses: the Reset step throws SocketError with ECONNREFUSED.
    if (found == scripts_.end()) {
      script.connect = FakeTcpStep::Reset();
    } else {
      script = found->second;
    }
  }
  if (token.stop_requested()) {
    throw OperationCancelled();
  }
  // Runs without mutex_ held, because the silence and gate steps lock it themselves and std::mutex
  // is not recursive. A step that throws ends Connect before the open count moves.
  Perform(script.connect, deadline, token);
  std::lock_guard lock(mutex_);
  records_[index].connected = true;
  ++open_now_;
  // This is a high-water mark: three connects and then one close leave open_now_ at 2 and
  // max_open_ at 3.
  max_open_ = std::max(max_open_, open_now_);
  changed_.notify_all();
  return std::make_unique<Connection>(*this, index, std::move(script.reads));
}

std::string FakeTcpConnector::Perform(const FakeTcpStep& step,
                                      platform::TcpDeadline deadline,
                                      const std::stop_token& token) {
  switch (step.kind) {
    case FakeTcpStep::Kind::kData:
      return step.bytes;
    case FakeTcpStep::Kind::kClose:
      return {};
    case FakeTcpStep::Kind::kReset:
      throw SocketError(ECONNREFUSED, std::strerror(ECONNREFUSED));
    case FakeTcpStep::Kind::kExpire:
      throw OperationCancelled();
    case FakeTcpStep::Kind::kSilence: {
      std::unique_lock lock(mutex_);
      // The predicate never holds, so the wait returns only when the token is stopped or the
      // deadline passes, and both end in OperationCancelled.
      changed_.wait_until(lock, token, deadline, [] { return false; });
      throw OperationCancelled();
    }
    case FakeTcpStep::Kind::kGate: {
      std::unique_lock lock(mutex_);
      // The predicate is checked first, so a gate opened earlier passes at once. The wait returns
      // false on a deadline or a stop.
      if (!changed_.wait_until(lock, token, deadline, [&] {
            return open_gates_.contains(step.bytes);
          })) {
        throw OperationCancelled();
      }
      return {};
    }
  }
  return {};
}

void FakeTcpConnector::Closed(size_t index) {
  std::lock_guard lock(mutex_);
  records_[index].closed = true;
  --open_now_;
  changed_.notify_all();
}

}  // namespace Varnel::Livewire::Pellicor::testing
