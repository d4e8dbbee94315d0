#pragma once
// The service side of a feature object's session, without a model: a chat transport over an HTTP
// side that notes each request and answers it from the test's table, or holds it until the test
// lets it go. Paths are noted under the chat base, as "METHOD /path".
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/ManualTimerSource.h"
#include "app/async/Run.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/service/tests/FakeSocket.h"
#include "app/kit/signin/tests/FakeSignIn.h"
#include "app/model/AppField.h"

namespace corvane::app::model::testing {

class ScriptedHttp final : public kit::HTTPTransport {
 public:
  async::Task<kit::HTTPResponse> send(kit::HTTPRequest request) override {
    std::string path = request.url;
    if (path.starts_with(kChatBase)) path.erase(0, kChatBase.size());
    std::string asked = request.method + " " + path;
    requests.push_back(asked);
    bodies.emplace_back(request.body.begin(), request.body.end());
    if (!held) co_return answerTo(asked);
    std::function<void(async::Completion<kit::HTTPResponse>)> start =
        [this, asked](async::Completion<kit::HTTPResponse> done) {
          waiting.push_back([this, asked, done] { done.resolve(answerTo(asked)); });
        };
    co_return co_await async::callback<kit::HTTPResponse>(std::move(start));
  }

  static kit::HTTPResponse answer(int status, std::string_view body = {}) {
    return kit::HTTPResponse{status, {}, kit::Bytes(body.begin(), body.end())};
  }
  // Answers the held requests from the table as it is now, oldest first.
  void releaseAll() {
    std::vector<std::function<void()>> now;
    now.swap(waiting);
    for (const auto& settle : now) settle();
  }

  // "METHOD /path" -> answer; 404 for anything else.
  std::map<std::string, kit::HTTPResponse> routes;
  bool held = false;
  std::vector<std::string> requests;
  std::vector<std::string> bodies;
  std::vector<std::function<void()>> waiting;

 private:
  static constexpr std::string_view kChatBase = "https://chat.test/api/chat/v1";

  kit::HTTPResponse answerTo(const std::string& asked) const {
    const auto found = routes.find(asked);
    return found != routes.end() ? found->second : answer(404);
  }
};

// A wall clock that stays where the test puts it.
class StillClock final : public kit::KitClock {
 public:
  explicit StillClock(kit::Date at) : at_(at) {}
  kit::Date now() const override { return at_; }

 private:
  kit::Date at_;
};

struct StandAloneService {
  // A transport that serves the fake sign-in's person; the timers must outlive it.
  std::shared_ptr<kit::ChatTransport> transport() {
    return std::make_shared<kit::ChatTransport>("https://chat.test/api", signIn, *signIn->current.principal(), http,
                                                kit::ClientIdentity::current(), timers, clock);
  }

  async::ManualTimerSource timers;
  std::shared_ptr<ScriptedHttp> http = std::make_shared<ScriptedHttp>();
  std::shared_ptr<kit::testing::FakeSignIn> signIn = std::make_shared<kit::testing::FakeSignIn>();
  std::shared_ptr<const kit::KitClock> clock =
      std::make_shared<StillClock>(kit::Date(std::chrono::seconds(1'700'000'000)));
};

// The fields the parts said changed, in order.
class NotedFields final : public FieldObserver {
 public:
  void fieldChanged(AppField field) override { told.push_back(field); }
  std::vector<AppField> told;
};

// Starts `task` on `main` and runs everything it leads to; its answer, once it ended.
template <class T>
std::shared_ptr<std::optional<T>> started(kit::testing::ManualExecutor& main, async::Task<T> task) {
  auto answer = std::make_shared<std::optional<T>>();
  auto keeping = [](async::Task<T> work, std::shared_ptr<std::optional<T>> into) -> async::Task<void> {
    into->emplace(co_await std::move(work));
  };
  async::spawnDetached(main, keeping(std::move(task), answer));
  main.drain();
  return answer;
}

}  // namespace corvane::app::model::testing
