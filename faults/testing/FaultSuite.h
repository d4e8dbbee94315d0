#pragma once
// The fault-injection suite's fixture: corvane-devservice as a process of its own and up to three
// installations of the real application (stores, network, sign-in listener), each with the model as
// the program builds it, reaching the service only through a FaultProxy of its own, so that a test
// can break one side's link and leave the other's alone. Tests break the link (delay, held replies, cuts, refusals), stop or kill the service and
// start models again over the same installation, then check what every side ends up showing:
// each message exactly once, in order, nothing left "Sending…".
#include <gtest/gtest.h>

#include <signal.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/model/tests/ModelServiceFixture.h"
#include "faults/testing/FaultProxy.h"
#include "faults/testing/ForwardableTimers.h"

namespace corvane::faults {

using namespace std::chrono_literals;
using app::async::testing::pumpUntil;
using app::model::AppModel;
using app::model::Line;
using app::model::MessageKind;
using app::model::testing::ModelInstallation;
using app::model::Payload;

// corvane-devservice on a port that stays the same across restarts, its state in one folder, its
// test controls on; `kill` ends it with SIGKILL, as a crash would.
class ServiceProcess {
 public:
  explicit ServiceProcess(std::string data) : data_(std::move(data)) {}
  ~ServiceProcess() { stop(); }

  // Starts it (on `port`, 0 the first time for a free one); false when it did not come up.
  bool start(const QStringList& extra = {});
  void stop();
  void kill();
  bool running() const { return process_.state() != QProcess::NotRunning; }
  int port() const { return port_; }
  std::string base() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::string caFile() const { return data_ + "/ca.pem"; }

 private:
  std::string data_;
  int port_ = 0;
  QProcess process_;
};

class FaultSuite : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The services of an installation's model: every request and socket goes through its proxy.
  app::model::AppModelServices services(ModelInstallation& installation);
  // The proxy of an installation.
  FaultProxy& proxyOf(const ModelInstallation& installation);
  // The timers of an installation's chat socket (its reconnect delays and probes), and those its
  // core sleeps on (its answer and connection waits): a test may bring a wait forward.
  ForwardableTimers& socketTimersOf(const ModelInstallation& installation);
  ForwardableTimers& coreTimersOf(const ModelInstallation& installation);
  // A model of the installation, started; signed in as `email` when given (else it is to open the
  // session it kept). Null, with the failure reported, when it did not get ready and connected.
  std::unique_ptr<AppModel> startModel(ModelInstallation& installation, std::optional<std::string> email);
  // Ends a model as its program's end would: its session reset, the model dropped, and then the
  // session released, which it is once no call of it waits for the core any more. So nothing the
  // model had under way runs on into the next start or, once the executors are gone, the next test.
  void endModel(std::unique_ptr<AppModel>& model);

  // Runs a task of the models on the main executor to its end, the Qt side served meanwhile. The
  // limit only guards against a hang: on a loaded machine a sign-in took over a minute.
  void run(app::async::Task<void> task, std::chrono::milliseconds limit = app::async::testing::kHangGuard);
  template <class T>
  std::optional<T> value(app::async::Task<T> task,
                         std::chrono::milliseconds limit = app::async::testing::kHangGuard);

  // A direct-message room of `from` with `to`, known to both.
  std::string directRoom(AppModel& from, AppModel& to);
  // One message through the composer's path (AppModel::send); false when the core did not queue it.
  bool send(AppModel& from, const std::string& room, const std::string& text);

  // The texts of the readable message lines of the room on one side, in the order shown: the
  // log's lines, then the pending ones.
  static std::vector<std::string> shownTexts(const AppModel& side, const std::string& room);
  // The room's pending lines on one side.
  static std::size_t pendingLines(const AppModel& side, const std::string& room);
  // Waits until every side shows exactly `texts` as the room's messages, in order, with none
  // pending; then checks it, naming what each side shows when it does not.
  void expectEverySideShows(const std::vector<AppModel*>& sides, const std::string& room,
                            const std::vector<std::string>& texts, std::chrono::seconds limit = 120s);
  // How often the service logged each message id of the room, read from its log through one side's
  // session.
  std::map<std::string, int> loggedTimes(AppModel& side, const std::string& room);
  // A control of the service's test mode, sent to it directly (not through the proxy).
  void control(const std::string& pathAndQuery);

  QTemporaryDir data;
  ServiceProcess service{data.path().toStdString() + "/service"};
  std::shared_ptr<app::async::QtTimerSource> timers = std::make_shared<app::async::QtTimerSource>();
  // Per installation, in the order first, second, third; before the pool, whose last jobs may use them.
  std::vector<std::shared_ptr<ForwardableTimers>> socketTimers;
  std::vector<std::shared_ptr<ForwardableTimers>> coreTimers;
  app::async::ThreadPool pool{4};
  app::async::MainThreadExecutor main;
  app::kit::ClientIdentity identity = app::kit::ClientIdentity::current();
  ModelInstallation first{"faults-first-" + std::to_string(::getpid())};
  ModelInstallation second{"faults-second-" + std::to_string(::getpid())};
  ModelInstallation third{"faults-third-" + std::to_string(::getpid())};
  // One proxy per installation, in the order first, second, third.
  std::vector<std::unique_ptr<FaultProxy>> proxies;
  // How long a stalled outbox waits before its lines show as not sent; a test may shorten it
  // before it starts its models.
  std::chrono::milliseconds sendingBound{30'000};
  std::unique_ptr<AppModel> alice;
  std::unique_ptr<AppModel> bob;
  std::unique_ptr<AppModel> carol;
};

template <class T>
std::optional<T> FaultSuite::value(app::async::Task<T> task, std::chrono::milliseconds limit) {
  auto result = std::make_shared<std::optional<T>>();
  auto ended = std::make_shared<std::atomic<bool>>(false);
  app::async::start<T>(main, std::move(task), [result, ended](app::async::detail::Outcome<T> outcome) {
    EXPECT_FALSE(outcome.failure);
    if (!outcome.failure) *result = std::move(*outcome.value);
    *ended = true;
  });
  EXPECT_TRUE(pumpUntil([ended] { return ended->load(); }, limit));
  return *result;
}

// Messages "<prefix> 1" to "<prefix> <count>".
std::vector<std::string> numbered(const std::string& prefix, int count);

}  // namespace corvane::faults
