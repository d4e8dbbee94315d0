#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/async/TimerSource.h"
#include "app/bridge/HostInterfaces.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/KitClock.h"
#include "app/kit/http/SocketTask.h"
#include "app/kit/signin/SignInAccess.h"

namespace corvane::app::kit {

// The application's HTTPS access to the chat service, for the core (NativeTransport,
// NativeUploads), the chat socket (its authorised request) and the application's own calls. Every
// request carries the identity headers and the sign-in's authorisation; a 401 is followed by one
// refresh and exactly one retry; a 426 means the application is too old.
//
// Holds no mutable state: any number of requests may run at once, from any thread. The sign-in
// session, transport and clock must outlive every request. The timers are held weakly: the
// transport never keeps them alive, a sleep begun after they went returns at once, and a sleep
// cancelled after they went touches nothing of them.
class ChatTransport final : public bridge::NativeTransport, public bridge::NativeUploads, public SocketRequestSource {
 public:
  static constexpr double requestTimeout = 60;

  // `apiRoot`: the service's API root, "https://HOST/api"; the chat base is it followed by
  // "/chat/v1". Throws APIPathError when it is no absolute URL. `principal` is the person whose
  // chat session the transport serves: tokens of anyone else are never sent, and an answer that
  // comes after the sign-in changed hands is never returned (both AuthError accountChanged).
  ChatTransport(std::string apiRoot, std::shared_ptr<SignInAccess> auth, Principal principal,
                std::shared_ptr<HTTPTransport> http, ClientIdentity identity, std::shared_ptr<async::TimerSource> timers,
                std::shared_ptr<const KitClock> clock);
  // Timers that are not shared: they must outlive the transport and every sleep it began.
  ChatTransport(std::string apiRoot, std::shared_ptr<SignInAccess> auth, Principal principal,
                std::shared_ptr<HTTPTransport> http, ClientIdentity identity, async::TimerSource& timers,
                std::shared_ptr<const KitClock> clock);

  // "/help" and paths below "/help/" under the API root, every other path under the chat base (a
  // "/" put in front when missing). The path, with any query, must already be in URL form: nothing
  // is encoded here; build paths that carry ids with apiPath. Throws APIPathError when the result
  // is no valid URL or the path has "." or ".." segments.
  std::string apiURL(std::string_view path) const;

  // Sends with tokens and authorisation from the sign-in session; the answer whatever its status,
  // after one refresh and retry on a 401. Fails with AuthError accountChanged when the session's
  // tokens, before the request or once its answer came, are no longer the principal's. Sign-in and transport failures
  // are thrown as they come; a 426 (first answer or retry) is APIError updateRequired.
  async::Task<HTTPResponse> send(std::string method, std::string path, std::optional<Bytes> body,
                                 std::string contentType);

  // The core's request: a JSON body; every failure to get an answer is NativeError Http 0 with
  // the user's sentence.
  async::Task<bridge::HttpResponse> fetch(std::string method, std::string path,
                                          std::optional<std::string> body) override;
  // Waits; a cancelled wait returns at once, without failing.
  async::Task<void> sleepMs(std::uint64_t ms) override;
  // Unix milliseconds of the clock, truncated toward zero.
  std::int64_t nowMs() override;
  // The core's upload: "POST" of the bytes as "application/octet-stream", failures as `fetch`'s.
  async::Task<bridge::HttpResponse> upload(std::string path, Bytes body) override;

  // The chat socket's request: the "wss" URL of "/connect" with the core's query as given, the
  // identity and authorisation headers; sign-in failures are thrown.
  async::Task<HTTPRequest> socketRequest(std::string query) override;
  // A GET of the chat base's "/org" without sign-in, given up after reachableTimeout: true for any
  // answer.
  async::Task<bool> reachable() override;
  static constexpr double reachableTimeout = 5;

 private:
  // Adds the client's identity and the authorisation for `tokens` to a request.
  async::Task<HTTPRequest> identified(HTTPRequest request, TokenSet tokens);
  async::Task<HTTPRequest> authorised(std::string method, std::string url, std::optional<Bytes> body,
                                      std::string contentType, TokenSet tokens);
  // The session's tokens, refreshed or not, when they are still the principal's.
  async::Task<TokenSet> principalTokens(bool refreshing);
  // Throws accountChanged when the session no longer belongs to the principal.
  async::Task<void> checkStillSignedIn();
  async::Task<bridge::HttpResponse> forCore(std::string method, std::string path, std::optional<Bytes> body,
                                            std::string contentType);

  std::string apiRoot_;
  std::string chatBase_;
  std::shared_ptr<SignInAccess> auth_;
  Principal principal_;
  std::shared_ptr<HTTPTransport> http_;
  ClientIdentity identity_;
  std::shared_ptr<async::TimerSource> borrowedTimers_;  // set only for timers that are not shared
  std::weak_ptr<async::TimerSource> timers_;
  std::shared_ptr<const KitClock> clock_;
};

}  // namespace corvane::app::kit
