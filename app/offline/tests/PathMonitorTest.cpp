#include <gtest/gtest.h>

#include <QNetworkInformation>
#include <vector>

#include "app/async/tests/TestSupport.h"
#include "app/offline/NetworkPathMonitor.h"
#include "app/offline/PathMonitor.h"
#include "app/offline/tests/PathMonitorFixture.h"

namespace corvane::app::offline {
namespace {

using Reachability = QNetworkInformation::Reachability;

// Reachability reports in, returns of the network out: a return is a satisfied report (Online or
// Site) after an unsatisfied one (Local or Disconnected); Unknown says nothing.
TEST(PathChangeGate, ReturnsOfTheNetworkFromSequencesOfReachability) {
  struct Case {
    std::vector<Reachability> reports;
    int returns;
  };
  const Case cases[] = {
      {{}, 0},
      {{Reachability::Online}, 0},  // up when started: nothing to flush
      {{Reachability::Online, Reachability::Online, Reachability::Site}, 0},
      {{Reachability::Online, Reachability::Disconnected, Reachability::Online}, 1},
      {{Reachability::Disconnected, Reachability::Online, Reachability::Online, Reachability::Site}, 1},
      {{Reachability::Local, Reachability::Site}, 1},
      {{Reachability::Disconnected, Reachability::Local, Reachability::Online}, 1},
      {{Reachability::Disconnected, Reachability::Unknown, Reachability::Online}, 1},
      {{Reachability::Online, Reachability::Unknown, Reachability::Online}, 0},
      {{Reachability::Unknown, Reachability::Unknown}, 0},
      {{Reachability::Disconnected, Reachability::Online, Reachability::Local, Reachability::Online}, 2},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    testing::FakePathMonitor monitor;
    PathChangeGate gate;
    int returns = 0;
    monitor.start([&](bool satisfied) { returns += gate.report(satisfied) ? 1 : 0; });
    for (const Reachability reachability : cases[i].reports) monitor.report(reachability);
    EXPECT_EQ(returns, cases[i].returns) << "case " << i;
  }
  EXPECT_EQ(pathSatisfied(Reachability::Online), true);
  EXPECT_EQ(pathSatisfied(Reachability::Site), true);
  EXPECT_EQ(pathSatisfied(Reachability::Local), false);
  EXPECT_EQ(pathSatisfied(Reachability::Disconnected), false);
  EXPECT_EQ(pathSatisfied(Reachability::Unknown), std::nullopt);
}

// Whatever backend this machine has (or none), a monitor started twice reports the current state
// at most once, and a cancelled one drops what it had not yet reported.
TEST(NetworkPathMonitor, StartingTwiceConnectsOnceAndCancellingDropsReports) {
  int reports = 0;
  {
    NetworkPathMonitor monitor;
    monitor.start([&reports](bool) { ++reports; });
    monitor.start([&reports](bool) { reports += 100; });
    // The current state is reported through the event queue: once what was posted has come, so has it.
    ASSERT_TRUE(async::testing::pumpPostedSoFar());
    EXPECT_LE(reports, 1);
  }
  reports = 0;
  NetworkPathMonitor monitor;
  monitor.start([&reports](bool) { ++reports; });
  monitor.cancel();
  ASSERT_TRUE(async::testing::pumpPostedSoFar());
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace corvane::app::offline
