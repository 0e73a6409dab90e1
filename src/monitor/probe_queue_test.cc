#include "monitor/probe_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "advd/observations.h"
#include "cli/command_line.h"
#include "common/failures.h"
#include "monitor/livewire_monitor.h"
#include "monitor/probe_limiter.h"
#include "testing/fake_clock.h"
#include "testing/fake_tcp.h"
#include "usage/usage_catalog.h"

namespace Varnel::Livewire::Pellicor {
namespace {

using namespace std::chrono_literals;
using testing::FakeTcpRecord;
using testing::FakeTcpScript;
using testing::FakeTcpStep;

// The owner token of element `element` on the console at 10.0.0.`host`,
// written out by the token's layout: Word2 holds the element less one in its
// high half and the address's first two bytes in its low half, Word1 the
// last two bytes.
OwnerToken Owner(uint8_t host, uint32_t element) {
  return OwnerToken{uint32_t{host}, ((element - 1) << 16) | 0x0A00};
}

AllocationObservation Allocation(uint32_t channel, OwnerToken owner) {
  AllocationObservation allocation;
  allocation.Channel = channel;
  allocation.SourceHardwareId = 0x0102;
  allocation.Owner = owner;
  allocation.AdvertisementType = 3;
  return allocation;
}

Ipv4Endpoint Lwcp(uint8_t host) {
  return {Ipv4Address::FromBytes(10, 0, 0, host), 4010};
}

FakeTcpScript Gated(std::string gate) {
  FakeTcpScript script;
  script.reads = {FakeTcpStep::Gate(std::move(gate)), FakeTcpStep::Close()};
  return script;
}

class ProbeQueueTest : public ::testing::Test {
 protected:
  void Queue(const std::vector<AllocationObservation>& allocations,
             const std::stop_token& token = {}) {
    LivewireMonitor::QueueControlQueries(options_, allocations, catalog_,
                                         registry_, *probes_, limiter_, token,
                                         consoles_, clock_);
  }

  // The LWCP connections, in the order in which they began.
  std::vector<Ipv4Endpoint> LwcpConnections() {
    std::vector<Ipv4Endpoint> endpoints;
    for (const FakeTcpRecord& record : consoles_.Records()) {
      if (record.endpoint.port == 4010) {
        endpoints.push_back(record.endpoint);
      }
    }
    return endpoints;
  }

  // Waits (up to a generous bound) until `count` LWCP connections have
  // begun; false when they did not.
  bool WaitForLwcpConnections(size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (LwcpConnections().size() < count) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Fills every thread of the list with a probe that holds a slot until its
  // token is cancelled, then queues `count` probes behind them. Each queued
  // probe keeps a share of `queued_calls_` for as long as the list keeps it,
  // and counts there whether it was ever called.
  void QueueBehindAskingProbes(size_t count, const std::stop_token& token) {
    for (int32_t i = 0; i < LivewireMonitor::ProbeSlots; ++i) {
      probes_->Start(
          [this](const std::stop_token& probe_token) {
            limiter_.Acquire(probe_token);
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            never.wait(lock, probe_token, [] { return false; });
            limiter_.Release();
          },
          token);
    }
    for (size_t i = 0; i < count; ++i) {
      probes_->Start(
          [this, calls = queued_calls_](const std::stop_token& probe_token) {
            calls->fetch_add(1);
            limiter_.Acquire(probe_token);
            limiter_.Release();
          },
          token);
    }
  }

  // Waits (up to a generous bound) until every slot is held.
  bool WaitForFullSlots() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (limiter_.Available() > 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        return false;
      }
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  CommandLine options_;
  std::shared_ptr<std::atomic<size_t>> queued_calls_ =
      std::make_shared<std::atomic<size_t>>(0);
  testing::FakeTcpConnector consoles_;
  testing::FakeClock clock_;
  UsageCatalog catalog_;
  QueryRegistry registry_;
  ProbeLimiter limiter_{LivewireMonitor::ProbeSlots};
  std::unique_ptr<ProbeList> probes_ = std::make_unique<ProbeList>();
};

TEST_F(ProbeQueueTest, OneProbePerConsoleElementPerRun) {
  Queue({Allocation(5, Owner(7, 3)), Allocation(9, Owner(7, 3)),
         Allocation(6, Owner(7, 4)), Allocation(7, OwnerToken{0, 0}),
         Allocation(8, OwnerToken{0x0000C0A8, 0}),
         Allocation(10, OwnerToken{0, 0xFFFF0A00})});
  // A later datagram naming the same owners starts nothing.
  Queue({Allocation(5, Owner(7, 3)), Allocation(11, Owner(7, 4))});
  probes_->WaitAll();

  EXPECT_EQ(probes_->Size(), 4u);
  EXPECT_EQ(registry_.ControlQueries.Size(), 4u);
  const Ipv4Address console = Ipv4Address::FromBytes(10, 0, 0, 7);
  EXPECT_TRUE(registry_.ControlQueries.Contains({console, 3}));
  EXPECT_TRUE(registry_.ControlQueries.Contains({console, 4}));
  // Word1 alone: the address 0.0.192.168, element 1.
  EXPECT_TRUE(registry_.ControlQueries.Contains(
      {Ipv4Address::FromBytes(0, 0, 192, 168), 1}));
  EXPECT_TRUE(registry_.ControlQueries.Contains(
      {Ipv4Address::FromBytes(10, 0, 0, 0), 65536}));
  // Each asked console was tried on both ports once (none answers here).
  EXPECT_EQ(consoles_.Records().size(), 8u);
  EXPECT_EQ(limiter_.Available(), 8);
}

TEST_F(ProbeQueueTest, PassiveStartsNothing) {
  options_.Query = false;
  options_.Passive = true;
  Queue({Allocation(5, Owner(7, 3))});
  probes_->WaitAll();
  EXPECT_EQ(probes_->Size(), 0u);
  EXPECT_EQ(registry_.ControlQueries.Size(), 0u);
  EXPECT_TRUE(consoles_.Records().empty());
}

TEST_F(ProbeQueueTest, AnswerReachesTheCatalogBeforeTheWaitEnds) {
  options_.Channel = 5;
  FakeTcpScript script;
  script.reads = {FakeTcpStep::Data(
      "indi FaCH#3 src_id=12, src_name=\"Mic 1, left\", src_lwch=501, "
      "src_stat=0\r\n")};
  consoles_.Script(Lwcp(7), script);
  const std::vector<AllocationObservation> allocations = {
      Allocation(5, Owner(7, 3)), Allocation(9, Owner(8, 1))};
  catalog_.Observe({}, allocations);
  Queue(allocations);
  probes_->WaitAll();

  const auto rows = catalog_.Snapshot(false, 5, std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].ControlProtocol, "LWCP");
  EXPECT_EQ(rows[0].FaderSourceChannel, 501u);
  EXPECT_EQ(rows[0].FaderSourceProfileName, "Mic 1, left");
  // The channel outside the selection was probed as well; the two probes run
  // at once, so their connections may open in either order.
  std::vector<Ipv4Endpoint> asked = LwcpConnections();
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<Ipv4Endpoint>{Lwcp(7), Lwcp(8)}));
}

TEST_F(ProbeQueueTest, ConsolesAreAskedEightAtATimeThenInStartOrder) {
  std::vector<AllocationObservation> allocations;
  for (uint8_t host = 1; host <= 12; ++host) {
    consoles_.Script(Lwcp(host), Gated("console " + std::to_string(host)));
    allocations.push_back(Allocation(host, Owner(host, 1)));
  }
  Queue(allocations);
  ASSERT_TRUE(consoles_.WaitUntilOpen(8));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(consoles_.OpenNow(), 8u);
  std::vector<Ipv4Endpoint> first_eight = LwcpConnections();
  std::sort(first_eight.begin(), first_eight.end());
  EXPECT_EQ(first_eight,
            (std::vector<Ipv4Endpoint>{Lwcp(1), Lwcp(2), Lwcp(3), Lwcp(4),
                                       Lwcp(5), Lwcp(6), Lwcp(7), Lwcp(8)}));

  // Each freed slot goes to the probe that has waited longest, whichever
  // console frees it.
  const uint8_t freeing[] = {5, 2, 8, 9};
  for (uint8_t next = 9; next <= 12; ++next) {
    consoles_.OpenGate("console " + std::to_string(freeing[next - 9]));
    // Were the order broken, the console let go here might not be asking
    // yet and nothing would free a slot: fail rather than wait for ever.
    ASSERT_TRUE(WaitForLwcpConnections(next))
        << LwcpConnections().size() << " consoles asked, not " << int{next};
    EXPECT_EQ(LwcpConnections().back(), Lwcp(next));
  }
  for (uint8_t host = 1; host <= 12; ++host) {
    consoles_.OpenGate("console " + std::to_string(host));
  }
  probes_->WaitAll();
  EXPECT_EQ(LwcpConnections().size(), 12u);
  EXPECT_EQ(consoles_.MaxOpen(), 8u);
  EXPECT_EQ(limiter_.Available(), 8);
}

TEST_F(ProbeQueueTest, CtrlCEndsAskingProbesQuietlyAndQueuedOnesCancelled) {
  std::vector<AllocationObservation> allocations;
  for (uint8_t host = 1; host <= 10; ++host) {
    consoles_.Script(Lwcp(host), Gated("never"));
    allocations.push_back(Allocation(host, Owner(host, 1)));
  }
  std::stop_source run;
  Queue(allocations, run.get_token());
  ASSERT_TRUE(consoles_.WaitUntilOpen(8));

  const auto start = std::chrono::steady_clock::now();
  run.request_stop();
  EXPECT_THROW(probes_->WaitAll(), OperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // The two queued probes never reached their consoles.
  EXPECT_EQ(LwcpConnections().size(), 8u);
  EXPECT_EQ(limiter_.Available(), 8);
}

// Hostile advertisements can queue millions of probes; on Ctrl+C those not
// yet started are dropped together instead of each being started only to
// find its token cancelled.
TEST_F(ProbeQueueTest, CtrlCDropsAHugeQueueWithoutStartingIt) {
  constexpr size_t kQueued = 300'000;
  std::stop_source run;
  QueueBehindAskingProbes(kQueued, run.get_token());
  ASSERT_TRUE(WaitForFullSlots());
  EXPECT_EQ(probes_->Size(), kQueued + 8);

  const auto start = std::chrono::steady_clock::now();
  run.request_stop();
  EXPECT_THROW(probes_->WaitAll(), OperationCancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(queued_calls_->load(), 0u);
  // Their callables are gone already, not only once the list is.
  EXPECT_EQ(queued_calls_.use_count(), 1);
  EXPECT_EQ(limiter_.Available(), 8);
}

// A watch-mode or failing run leaves its queue behind; giving up the list
// must not start any of it nor take long however long it is.
TEST_F(ProbeQueueTest, EndingTheListDropsAHugeQueueWithoutStartingIt) {
  constexpr size_t kQueued = 300'000;
  QueueBehindAskingProbes(kQueued, {});
  ASSERT_TRUE(WaitForFullSlots());

  const auto start = std::chrono::steady_clock::now();
  probes_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(queued_calls_->load(), 0u);
  EXPECT_EQ(queued_calls_.use_count(), 1);
  EXPECT_EQ(limiter_.Available(), 8);
}

TEST_F(ProbeQueueTest, ProbeStartedAfterCtrlCEndsCancelledWithoutAsking) {
  std::stop_source run;
  run.request_stop();
  Queue({Allocation(5, Owner(7, 3))}, run.get_token());
  EXPECT_THROW(probes_->WaitAll(), OperationCancelled);
  EXPECT_TRUE(consoles_.Records().empty());
  EXPECT_EQ(limiter_.Available(), 8);
}

TEST_F(ProbeQueueTest, OtherFailureReachesTheWaitAfterTheSlotIsFreed) {
  class BrokenConnector final : public platform::TcpConnector {
   public:
    std::unique_ptr<platform::TcpConnection> Connect(
        Ipv4Endpoint, platform::TcpDeadline, const std::stop_token&) override {
      throw std::logic_error("broken");
    }
  } broken;
  const std::vector<AllocationObservation> allocations = {
      Allocation(5, Owner(7, 3))};
  LivewireMonitor::QueueControlQueries(options_, allocations, catalog_,
                                       registry_, *probes_, limiter_, {},
                                       broken, clock_);
  EXPECT_THROW(probes_->WaitAll(), std::logic_error);
  EXPECT_EQ(limiter_.Available(), 8);
}

// A watch-mode or failing run does not wait: ending the list must stop its
// probes at once, so none touches the catalog or limiter afterwards.
TEST_F(ProbeQueueTest, EndingTheListStopsQueuedAndAskingProbesAtOnce) {
  std::vector<AllocationObservation> allocations;
  for (uint8_t host = 1; host <= 12; ++host) {
    FakeTcpScript silent;
    silent.reads = {FakeTcpStep::Silence()};
    consoles_.Script(Lwcp(host), silent);
    allocations.push_back(Allocation(host, Owner(host, 1)));
  }
  Queue(allocations);
  ASSERT_TRUE(consoles_.WaitUntilOpen(8));
  const auto start = std::chrono::steady_clock::now();
  probes_.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(consoles_.OpenNow(), 0u);
  const size_t connections = consoles_.Records().size();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(consoles_.Records().size(), connections);
  EXPECT_EQ(limiter_.Available(), 8);
}

}  // namespace
}  // namespace Varnel::Livewire::Pellicor
