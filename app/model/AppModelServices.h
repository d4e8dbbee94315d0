#pragma once
// Everything the application model is built from, handed in at once: the application wires the
// real services (coreSessionOpener, makeAuthSession, ChatSocketControl over ChatSocket::make); tests
// wire fakes.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/async/Executor.h"
#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/bridge/ChatSessionProtocol.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/kit/secrets/DeviceStores.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/kit/service/ChatTransport.h"
#include "app/kit/signin/AuthConfiguration.h"
#include "app/model/AppLockState.h"
#include "app/model/Audience.h"
#include "app/model/SessionSocket.h"
#include "app/model/SignInSession.h"

namespace corvane::app::model {

struct AppModelServices {
  // The core's session opener: product, transport, store, events, uploads, history caching.
  using SessionOpener = std::function<async::Task<std::shared_ptr<bridge::ChatSessionProtocol>>(
      std::string, std::shared_ptr<bridge::NativeTransport>, std::shared_ptr<bridge::NativeStore>,
      std::shared_ptr<bridge::NativeEvents>, std::shared_ptr<bridge::NativeUploads>, bool)>;

  SessionOpener openSession;
  // The sign-in session of an audience.
  std::function<std::shared_ptr<SignInSession>(Audience)> makeSignIn;
  // The chat service's HTTP access for the person a sign-in session now holds.
  std::function<std::shared_ptr<kit::ChatTransport>(std::shared_ptr<kit::SignInAccess>, kit::Principal)> makeTransport;
  // The web socket of an open session.
  std::function<std::shared_ptr<SessionSocket>(std::shared_ptr<bridge::ChatSessionProtocol>,
                                               std::shared_ptr<kit::ChatTransport>)>
      makeSocket;
  // A new browser for one sign-in.
  std::function<std::unique_ptr<kit::BrowserAuthenticating>()> makeBrowser;

  std::shared_ptr<kit::DeviceStores> stores;
  std::shared_ptr<kit::UserDefaults> defaults;
  std::shared_ptr<AppLockState> lock;
  kit::AuthDeployment deployment;

  // Asks for the permission to show notifications; started after an opening and not awaited.
  std::function<async::Task<void>()> startNotifications;
  // Stops the notifications of the signed-out person.
  std::function<void()> stopNotifications;

  // The main thread's executor (the model's own) and the worker pool (the store's opening and
  // erasing); both outlive the model and every task it starts.
  async::Executor* main = nullptr;
  async::Executor* pool = nullptr;
  // The largest pixels per point of the screens: pictures are kept at the size they are drawn.
  double devicePixelRatio = 2;
  std::shared_ptr<async::TimerSource> timers;
  // The wall clock, for the times that are shown and kept.
  std::shared_ptr<const kit::KitClock> clock;
  // The clock that measures waits (the outbox's stillness, typing marks, the opening's countdown).
  std::shared_ptr<const kit::MonotonicClock> monotonic = std::make_shared<const kit::SteadyClock>();
  // How long the outbox may stand still, with lines waiting, before they show as not sent: as long
  // as one send of the core waits for its connection to come back before it gives up.
  std::chrono::milliseconds sendingBound{30'000};
};

// The core's own opening (ChatSession::open), driven on `pool` so that the core's work of opening
// stays off the main thread; the awaiting task resumes on its own executor.
AppModelServices::SessionOpener coreSessionOpener(async::Executor& pool);

}  // namespace corvane::app::model
