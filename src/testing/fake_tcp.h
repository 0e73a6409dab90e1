#ifndef PELLICOR_TESTING_FAKE_TCP_H_
#define PELLICOR_TESTING_FAKE_TCP_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "common/ipv4_address.h"
#include "platform/tcp_connection.h"

namespace Varnel::Livewire::Pellicor::testing {

// One thing a scripted console does when the tool connects or reads.
struct FakeTcpStep {
  enum class Kind {
    kData,     // a read returns `bytes` (a connect step: the connect succeeds)
    kClose,    // the console closes its side: a read returns 0
    kReset,    // the connection fails with a socket error
    kSilence,  // nothing happens until the deadline or the token ends it
    kExpire,   // the deadline has passed at once (OperationCancelled)
    kGate,     // waits until the gate `bytes` is opened, then like kData ""
  };
  Kind kind = Kind::kData;
  std::string bytes;

  static FakeTcpStep Data(std::string bytes) {
    return {Kind::kData, std::move(bytes)};
  }
  static FakeTcpStep Close() { return {Kind::kClose, {}}; }
  static FakeTcpStep Reset() { return {Kind::kReset, {}}; }
  static FakeTcpStep Silence() { return {Kind::kSilence, {}}; }
  static FakeTcpStep Expire() { return {Kind::kExpire, {}}; }
  static FakeTcpStep Gate(std::string name) {
    return {Kind::kGate, std::move(name)};
  }
};

// How a console behaves on every connection to one endpoint: what the
// connect does (kData accepts, kReset refuses), then one step per read; a
// read after the last step sees the console close.
struct FakeTcpScript {
  FakeTcpStep connect = FakeTcpStep::Data("");
  std::vector<FakeTcpStep> reads;
};

// What the tool did on one connection attempt.
struct FakeTcpRecord {
  Ipv4Endpoint endpoint;
  platform::TcpDeadline deadline;
  std::chrono::steady_clock::time_point started;
  bool connected = false;
  std::vector<std::string> writes;
  size_t reads = 0;
  bool closed = false;
};

// A scripted TCP network of consoles that records every connection. Endpoints
// without a script refuse. Safe for concurrent use.
class FakeTcpConnector final : public platform::TcpConnector {
 public:
  FakeTcpConnector() = default;
  FakeTcpConnector(const FakeTcpConnector&) = delete;
  FakeTcpConnector& operator=(const FakeTcpConnector&) = delete;
  ~FakeTcpConnector() override;

  // Every later connection to `endpoint` follows `script`.
  void Script(Ipv4Endpoint endpoint, FakeTcpScript script);
  // Lets the steps waiting at gate `name` go on, now and later.
  void OpenGate(const std::string& name);

  // The connection attempts so far, in the order they began.
  std::vector<FakeTcpRecord> Records() const;
  // The most connections that were open at the same moment.
  size_t MaxOpen() const;
  // Connections open now.
  size_t OpenNow() const;
  // Waits (up to a generous bound) until `count` connections are open at
  // once; false when that did not happen.
  bool WaitUntilOpen(size_t count) const;

  std::unique_ptr<platform::TcpConnection> Connect(
      Ipv4Endpoint endpoint, platform::TcpDeadline deadline,
      const std::stop_token& token) override;

 private:
  class Connection;
  friend class Connection;

  // Carries out `step` for the connection `index`; returns the bytes read.
  std::string Perform(const FakeTcpStep& step, platform::TcpDeadline deadline,
                      const std::stop_token& token);
  void Closed(size_t index);

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::map<Ipv4Endpoint, FakeTcpScript> scripts_;
  std::set<std::string> open_gates_;
  std::vector<FakeTcpRecord> records_;
  size_t open_now_ = 0;
  size_t max_open_ = 0;
};

}  // namespace Varnel::Livewire::Pellicor::testing

#endif  // PELLICOR_TESTING_FAKE_TCP_H_
