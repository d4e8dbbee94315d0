/*
 * Stands in for the network under a real chat transport, so a desk's requests pass through the
 * same session and transport code as usual and end in `Wire::send`. There each request is recorded
 * first, then either settled at once with what the responder returns or parked in `held` until
 * `answer`, `answerNewest` or `dropHeld` takes it out. The desk's session and the test's controls
 * work on one shared `State`, so a new responder counts for the next request but leaves parked
 * ones waiting.
 */
#include "app/help/testing/FakeHelpService.h"

#include "app/async/ManualTimerSource.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/http/TransportError.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/signin/tests/FakeSignIn.h"

namespace corvane::app::help::testing {

namespace {

// Given to the transport as its root and cut off again in `send`; both must use the same text for
// recorded paths to start at "/help".
constexpr std::string_view apiRoot = "https://help.example/api";

// An offline answer becomes an exception, not a response. In `send` it leaves through the
// coroutine; in `settle` it is caught and handed to the completion.
kit::HTTPResponse settled(const FakeAnswer& answer) {
  if (answer.offline) throw kit::TransportError(false, "offline");
  return kit::HTTPResponse(answer.status, {}, kit::Bytes(answer.body.begin(), answer.body.end()));
}

// The service's end of the wire: what the chat transport sends comes here.
struct Wire final : kit::HTTPTransport {
  std::vector<FakeCall> calls;
  struct Held {
    std::string path;
    async::Completion<kit::HTTPResponse> completion;
  };
  std::deque<Held> held;
  FakeHelpService::Responder responder;

  static void settle(const async::Completion<kit::HTTPResponse>& completion, const FakeAnswer& answer) {
    try {
      completion.resolve(settled(answer));
    } catch (...) {
      completion.fail(std::current_exception());
    }
  }

  async::Task<kit::HTTPResponse> send(kit::HTTPRequest request) override {
    std::string path = request.url.starts_with(apiRoot) ? request.url.substr(apiRoot.size()) : request.url;
    std::optional<std::string> body;
    // An empty body is recorded as nullopt, so a test cannot tell it from no body.
    if (!request.body.empty()) body.emplace(request.body.begin(), request.body.end());
    calls.push_back(FakeCall{request.method, path, std::move(body)});
    // The call is recorded before the responder is asked, so `calls()` also lists requests that
    // are still held.
    std::optional<FakeAnswer> now = responder ? responder(calls.back()) : std::nullopt;
    if (now) co_return settled(*now);
    // Parks the completion with its path; the coroutine stays suspended below until that
    // completion is settled or dropped.
    auto start = [this, path](async::Completion<kit::HTTPResponse> completion) {
      held.push_back({path, std::move(completion)});
    };
    co_return co_await async::callback<kit::HTTPResponse>(std::move(start));
  }
};

}  // namespace

struct FakeHelpService::State {
  std::shared_ptr<Wire> wire = std::make_shared<Wire>();
  // The session the desks ask through; its transport sends to the wire. The timers are never
  // moved: a request's time limit does not come in a test.
  async::ManualTimerSource timers;
  // Declared after the timers and so destroyed before them, while the timers its transport was
  // given still exist.
  model::testing::StandAloneSession session;
};

FakeHelpService::FakeHelpService() : state_(std::make_shared<State>()) {
  // Until a test sets its own responder, every call succeeds with an empty JSON object.
  state_->wire->responder = [](const FakeCall&) { return std::optional<FakeAnswer>(FakeAnswer::ok("{}")); };
  state_->session.transport = std::make_shared<kit::ChatTransport>(
      std::string(apiRoot), std::make_shared<kit::testing::FakeSignIn>(), kit::Principal{"u1", "o1"}, state_->wire,
      kit::ClientIdentity{"com.corvane.chat", "2.1", "40", "linux", "6.1.0"}, state_->timers,
      std::make_shared<kit::SystemClock>());
}

model::HelpDesk FakeHelpService::desk(async::Executor* pool, std::string appVersion) {
  return model::HelpDesk(state_->session.access(), pool, std::move(appVersion));
}

model::testing::StandAloneSession& FakeHelpService::session() { return state_->session; }

void FakeHelpService::respond(Responder responder) { state_->wire->responder = std::move(responder); }
void FakeHelpService::holdAll() {
  state_->wire->responder = [](const FakeCall&) { return std::optional<FakeAnswer>(); };
}

const std::vector<FakeCall>& FakeHelpService::calls() const { return state_->wire->calls; }
std::size_t FakeHelpService::held() const { return state_->wire->held.size(); }

bool FakeHelpService::answer(FakeAnswer answer, std::string_view pathPrefix) {
  for (auto it = state_->wire->held.begin(); it != state_->wire->held.end(); ++it) {
    if (!it->path.starts_with(pathPrefix)) continue;
    // The completion is copied and its entry erased before settling, so whatever the settling sets
    // off finds the queue without this call and no iterator is used afterwards.
    async::Completion<kit::HTTPResponse> completion = it->completion;
    state_->wire->held.erase(it);
    Wire::settle(completion, answer);
    return true;
  }
  return false;
}

void FakeHelpService::dropHeld() { state_->wire->held.clear(); }

bool FakeHelpService::answerNewest(FakeAnswer answer, std::string_view pathPrefix) {
  for (auto it = state_->wire->held.rbegin(); it != state_->wire->held.rend(); ++it) {
    if (!it->path.starts_with(pathPrefix)) continue;
    async::Completion<kit::HTTPResponse> completion = it->completion;
    // A reverse iterator's `base()` points one element past the one it names, so it is advanced
    // first. With three calls held and the newest matching, `it.base()` is the end and
    // `std::next(it).base()` is index 2.
    state_->wire->held.erase(std::next(it).base());
    Wire::settle(completion, answer);
    return true;
  }
  return false;
}

}  // namespace corvane::app::help::testing
