/*
 * Runs a real service process with three separate client installations against it and gives tests
 * the steps to drive and check them. SetUp starts the service first, since the proxies need its
 * port and the networks its CA file, then gives each installation a proxy and two sets of timers,
 * found again by position. A model's requests and socket pass through its proxy, while sign-in and
 * control calls go straight to the service. Work on the models is started on the main executor and
 * awaited by pumping, so a helper returns only when its task ended or its limit passed. TearDown
 * goes the other way: models, proxies, service.
 */
#include "faults/testing/FaultSuite.h"

#include <sys/stat.h>

#include <QDir>
#include <sstream>

#include "app/async/tests/TestSupport.h"

namespace corvane::faults {

bool ServiceProcess::start(const QStringList& extra) {
  // On a restart the folder is already there: mkpath accepts that and the state in it stays.
  QDir().mkpath(QString::fromStdString(data_));
  ::chmod(data_.c_str(), 0700);
  // Only stderr is passed on to the test's own output; stdout stays readable here, which the wait
  // for the first line needs.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QString::fromUtf8(corvane::build_paths::devservice_tool),
                 QStringList{"--port", QString::number(port_), "--data", QString::fromStdString(data_),
                             "--test-controls"} +
                     extra);
  // A sanitized service on a loaded machine can take long to come up: its first line is awaited
  // for as long as it runs (a guard only against a hang), never for a fixed time.
  if (!app::async::testing::childStarted(process_)) return false;
  const std::string line = app::async::testing::nextLineOf(process_).toStdString();
  const std::string prefix = "listening on https://127.0.0.1:";
  if (line.rfind(prefix, 0) != 0) {
    ADD_FAILURE() << "the service did not start: " << line;
    return false;
  }
  port_ = std::stoi(line.substr(prefix.size()));
  return true;
}

// Ended, not only asked to: a restart on the same port and data needs the old one gone.
void ServiceProcess::stop() {
  // The destructor calls this again after TearDown; by then the process has ended and nothing is
  // left to do.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!app::async::testing::childEnded(process_)) process_.kill();
  process_.waitForFinished(5000);
}

// Waits for the end as stop does, so that a test can call start right after it on the same port
// and data.
void ServiceProcess::kill() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.kill();
  (void)app::async::testing::childEnded(process_);
}

void FaultSuite::SetUp() {
  ASSERT_TRUE(data.isValid());
  ASSERT_TRUE(service.start());
  // The order of this list fixes the positions 0, 1 and 2 that indexOf returns.
  for (ModelInstallation* each : {&first, &second, &third}) {
    proxies.push_back(std::make_unique<FaultProxy>(service.port()));
    // Two wrappers over one timer source: bringing forward a socket's 4 s wait leaves a core wait
    // of the same length alone.
    socketTimers.push_back(std::make_shared<ForwardableTimers>(timers));
    coreTimers.push_back(std::make_shared<ForwardableTimers>(timers));
    each->storeFixture.defaults->setExtraCAFile(service.caFile());
    each->network = app::kit::ApplicationNetwork::make(*each->storeFixture.defaults);
    each->http = std::make_shared<app::kit::e2e::RecordingTransport>(each->network.http);
  }
}

// GoogleTest calls this even after a fatal failure in SetUp; the proxies may then be missing and
// the loop has nothing to do.
void FaultSuite::TearDown() {
  // Every fault is lifted first, so that what is still going ends.
  for (const std::unique_ptr<FaultProxy>& proxy : proxies) {
    proxy->refuse(false);
    proxy->holdReplies(false);
    proxy->setDelay(0ms);
  }
  // The models are closed while their proxies and the service still run, so that calls under way
  // can still get their answers.
  app::model::testing::closeModels({&alice, &bob, &carol}, {&first, &second, &third}, pool, main);
  proxies.clear();
  service.stop();
}

namespace {

// Compares addresses, not contents, so a copy of an installation would not be recognised. Whatever
// is neither second nor third counts as first.
std::size_t indexOf(const ModelInstallation& installation, const ModelInstallation& second,
                    const ModelInstallation& third) {
  if (&installation == &second) return 1;
  if (&installation == &third) return 2;
  return 0;
}

}  // namespace

FaultProxy& FaultSuite::proxyOf(const ModelInstallation& installation) {
  return *proxies.at(indexOf(installation, second, third));
}

ForwardableTimers& FaultSuite::socketTimersOf(const ModelInstallation& installation) {
  return *socketTimers.at(indexOf(installation, second, third));
}

ForwardableTimers& FaultSuite::coreTimersOf(const ModelInstallation& installation) {
  return *coreTimers.at(indexOf(installation, second, third));
}

app::model::AppModelServices FaultSuite::services(ModelInstallation& installation) {
  // Signing in goes to the service itself: its tokens name it as their issuer. The chat service's
  // requests and socket go through the proxy.
  app::model::AppModelServices made = app::model::testing::installationServices(
      installation,
      app::model::testing::ServiceModelParts{service.base(), service.caFile(), identity, &pool, timers, &main});
  const std::string apiRoot = proxyOf(installation).base() + "/api";
  made.deployment.apiRoot = apiRoot;
  const std::shared_ptr<app::kit::e2e::RecordingTransport> recording = installation.http;
  const app::kit::ClientIdentity client = identity;
  // The factory does not keep the timers alive itself: lock() fetches them when a transport is
  // made, so the fixture must still hold them then.
  const std::weak_ptr<ForwardableTimers> sleeps = coreTimers.at(indexOf(installation, second, third));
  made.makeTransport = [apiRoot, recording, client, sleeps](std::shared_ptr<app::kit::SignInAccess> access,
                                                            app::kit::Principal principal) {
    return std::make_shared<app::kit::ChatTransport>(apiRoot, std::move(access), std::move(principal), recording, client,
                                                     sleeps.lock(), std::make_shared<app::kit::SystemClock>());
  };
  std::shared_ptr<app::kit::SocketTaskFactory> sockets = installation.sockets;
  // Sockets set on the installation itself take precedence over those of its network.
  if (!sockets) sockets = installation.network.sockets;
  app::async::Executor* workers = &pool;
  // The factory keeps plain pointers to the pool and these timers; the fixture owns both, and its
  // models are declared after them and so destroyed before them.
  ForwardableTimers* delays = &socketTimersOf(installation);
  made.makeSocket = [sockets, workers, delays](std::shared_ptr<app::bridge::ChatSessionProtocol> session,
                                               std::shared_ptr<app::kit::ChatTransport> transport)
      -> std::shared_ptr<app::model::SessionSocket> {
    return std::make_shared<app::model::ChatSocketControl>(
        app::kit::ChatSocket::make(std::move(session), std::move(transport), sockets, *workers, *delays));
  };
  made.sendingBound = sendingBound;
  return made;
}

// Ready comes before connected: the phase is checked as soon as the tasks end, and only then is
// the socket given up to 60 s. On either failure the model made here is destroyed and the caller
// gets null.
std::unique_ptr<AppModel> FaultSuite::startModel(ModelInstallation& installation, std::optional<std::string> email) {
  auto made = std::make_unique<AppModel>(services(installation));
  run(made->start());
  if (email) run(made->signIn(*email));
  if (made->phase() != AppModel::Phase::ready) {
    ADD_FAILURE() << "not ready: " << made->error().value_or("no error shown");
    return nullptr;
  }
  const AppModel* model = made.get();
  if (!pumpUntil([model] { return model->session() && model->session()->connected(); }, 60s)) {
    ADD_FAILURE() << "the socket did not connect";
    return nullptr;
  }
  return made;
}

void FaultSuite::endModel(std::unique_ptr<AppModel>& model) {
  // Taken before the reset, as the model no longer leads to the session afterwards. It expires
  // only when the last shared owner lets go, which is what the pumping waits for.
  const std::weak_ptr<app::bridge::ChatSessionProtocol> session = model->session();
  model->resetSession();
  model.reset();
  EXPECT_TRUE(pumpUntil([&session] { return session.expired(); })) << "the session's calls did not end";
}

void FaultSuite::run(app::async::Task<void> task, std::chrono::milliseconds limit) {
  // Shared with the callback, which may still run after the limit has passed and this call has
  // returned.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  app::async::start<void>(main, std::move(task), [ended](app::async::detail::Outcome<void> outcome) {
    EXPECT_FALSE(outcome.failure);
    *ended = true;
  });
  EXPECT_TRUE(pumpUntil([ended] { return ended->load(); }, limit)) << "the task did not end in time";
}

std::string FaultSuite::directRoom(AppModel& from, AppModel& to) {
  const std::string toId = to.session()->userId();
  // Two layers: the outer optional is empty when the task failed or did not end, the inner result
  // carries the refusal. Hence the double dereference below.
  const auto created = value(from.sending().createRoom(app::model::RoomType::dm, {toId}, std::nullopt, std::nullopt));
  if (!created || !*created) {
    ADD_FAILURE() << "no room: " << (created ? created->error().message : std::string("the request did not end"));
    return {};
  }
  const std::string room = **created;
  const bool known = pumpUntil(
      [&to, &room] {
        return std::any_of(to.rooms().begin(), to.rooms().end(),
                           [&room](const app::model::RoomSummary& summary) { return summary.roomId == room; });
      },
      60s);
  // Does not stop the helper: the room id is returned even when the other side never listed it.
  EXPECT_TRUE(known) << "the other side does not list the room";
  return room;
}

// True means queued, not delivered; delivery is for expectEverySideShows to check.
bool FaultSuite::send(AppModel& from, const std::string& room, const std::string& text) {
  Payload payload;
  payload.kind = MessageKind::message;
  payload.text = text;
  const auto queued = value(from.sending().send(room, std::move(payload)));
  // A refusal shows in the banner, as the composer shows it.
  if (queued && !*queued) from.showFailure(queued->error());
  return queued.has_value() && queued->has_value();
}

std::vector<std::string> FaultSuite::shownTexts(const AppModel& side, const std::string& room) {
  std::vector<std::string> texts;
  const auto log = side.logs().find(room);
  if (log != side.logs().end()) {
    for (const Line& line : log->second.lines()) {
      if (line.payload && line.payload->kind == MessageKind::message && line.payload->text) {
        texts.push_back(*line.payload->text);
      }
    }
  }
  const auto pending = side.outbox().find(room);
  if (pending != side.outbox().end()) {
    for (const Line& line : pending->second) {
      // Unlike the log's lines, pending ones are not filtered by kind. The room's log goes along
      // for the comparison, or null when the room has none yet.
      if (line.payload && line.payload->text && app::model::stillPending(line, log != side.logs().end() ? &log->second : nullptr)) {
        texts.push_back(*line.payload->text);
      }
    }
  }
  return texts;
}

// Counts every outbox line, also those shownTexts leaves out, so zero means that the room's outbox
// is really empty.
std::size_t FaultSuite::pendingLines(const AppModel& side, const std::string& room) {
  const auto pending = side.outbox().find(room);
  return pending == side.outbox().end() ? 0 : pending->second.size();
}

namespace {

// Two texts a and b give "2 [a, b]", none gives "0 []".
std::string listed(const std::vector<std::string>& texts) {
  std::ostringstream out;
  out << texts.size() << " [";
  for (std::size_t at = 0; at < texts.size(); ++at) out << (at ? ", " : "") << texts[at];
  out << "]";
  return out.str();
}

}  // namespace

void FaultSuite::expectEverySideShows(const std::vector<AppModel*>& sides, const std::string& room,
                                      const std::vector<std::string>& texts, std::chrono::seconds limit) {
  const auto settled = [&] {
    return std::all_of(sides.begin(), sides.end(), [&](const AppModel* side) {
      return shownTexts(*side, room) == texts && pendingLines(*side, room) == 0;
    });
  };
  // The result is not needed: after a timeout the checks below fail and name each side that
  // differs.
  pumpUntil(settled, limit);
  for (std::size_t at = 0; at < sides.size(); ++at) {
    EXPECT_EQ(shownTexts(*sides[at], room), texts)
        << "side " << at << " shows " << listed(shownTexts(*sides[at], room)) << " instead of " << listed(texts);
    EXPECT_EQ(pendingLines(*sides[at], room), 0u) << "side " << at << " has lines still waiting to be sent";
  }
}

std::map<std::string, int> FaultSuite::loggedTimes(AppModel& side, const std::string& room) {
  const std::shared_ptr<app::bridge::ChatSessionProtocol> session = side.session();
  std::map<std::string, int> times;
  if (!session) return times;
  const auto messages = value(
      [](std::shared_ptr<app::bridge::ChatSessionProtocol> held,
         std::string id) -> app::async::Task<std::vector<app::bridge::ChatMessage>> {
        co_return co_await held->history(std::move(id), 0);
      }(session, room),
      120s);
  if (!messages) return times;
  for (const app::bridge::ChatMessage& message : *messages) {
    // A plain text search, so it relies on the JSON having no space after the colon. Other kinds
    // of payload are not counted; a message logged twice under one id gives 2.
    if (message.payloadJson && message.payloadJson->find("\"kind\":\"message\"") != std::string::npos) {
      ++times[message.msgId];
    }
  }
  return times;
}

void FaultSuite::control(const std::string& pathAndQuery) {
  app::kit::HTTPRequest request;
  request.method = "POST";
  request.url = service.base() + pathAndQuery;
  // Sent with the first installation's client but to the service's own address, so it also works
  // while that installation's link is refused.
  const auto answer = value(first.http->send(std::move(request)));
  EXPECT_TRUE(answer && answer->status == 200) << pathAndQuery;
}

// Each text differs from the others, so a lost, doubled or swapped message shows up in a
// comparison of the lists. A count of 0 gives an empty list.
std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> texts;
  for (int at = 1; at <= count; ++at) texts.push_back(prefix + " " + std::to_string(at));
  return texts;
}

}  // namespace corvane::faults
