#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/async/TimerSource.h"
#include "app/kit/http/ClientIdentity.h"
#include "app/kit/http/HTTPTransport.h"
#include "app/kit/http/JSONValue.h"
#include "app/kit/service/APIRequest.h"
#include "app/kit/service/UploadRequest.h"
#include "app/kit/signin/SignInAccess.h"

namespace corvane::app::kit {

// The client of the service's JSON API on one base URL. Every request carries the identity
// headers; an authenticated one, when a sign-in session is attached, its authorisation headers,
// one retry after a 401 (with the service's DPoP nonce, or after one refresh) and a check that the
// person did not change meanwhile. Failures are APIError (server, transport, auth, decoding,
// updateRequired); a cancellation, and a failure of the session that is no AuthError, pass through.
//
// Immutable: any number of sends may run at once. The session, transport and timers must outlive
// every send.
class APIClient {
 public:
  // Throws APIPathError when `baseURL` is not an absolute URL with a host. `auth` may be null: then
  // no request carries authorisation.
  APIClient(std::string baseURL, std::shared_ptr<SignInAccess> auth, std::shared_ptr<HTTPTransport> transport,
            ClientIdentity identity, async::TimerSource& timers);

  // The path (in URL form, ids put in with apiPath) under the base URL; see joinAPIURL.
  std::string url(const std::string& path, const std::vector<URLQueryItem>& query) const;

  async::Task<HTTPResponse> send(APIRequest request);
  async::Task<HTTPResponse> send(APIRequest request, std::string url);
  // The answer read as JSON and handed to `read`; an answer that is no JSON, or a DecodingError
  // from `read`, fails with APIError decoding and the reading error's full description.
  async::Task<JSONValue> sendForJSON(APIRequest request);
  template <class T>
  async::Task<T> send(APIRequest request, std::function<T(const JSONValue&)> read) {
    JSONValue answer = co_await sendForJSON(std::move(request));
    co_return decodeWith(answer, std::move(read));
  }

  // Asks `presignPath` for an upload address, PUTs the file there, gives the file key. The PUT
  // carries authorisation only when the address is on the base URL's origin.
  async::Task<std::string> upload(UploadRequest request, std::optional<Principal> expectedPrincipal);

  const std::string& baseURL() const noexcept { return baseURL_; }

 private:
  template <class T>
  static T decodeWith(const JSONValue& answer, std::function<T(const JSONValue&)> read) {
    try {
      return read(answer);
    } catch (const std::exception& error) {
      throwDecoding(error);
    }
  }
  [[noreturn]] static void throwDecoding(const std::exception& error);

  async::Task<TokenSet> tokens(bool refreshing);
  async::Task<HTTPResponse> perform(const APIRequest* request, std::string url, std::optional<TokenSet> tokens);
  // The absolute upload address of a presign answer, and whether it is on the base URL's origin.
  std::pair<std::string, bool> uploadAddress(const std::string& uploadUrl) const;

  std::string baseURL_;
  std::shared_ptr<SignInAccess> auth_;
  std::shared_ptr<HTTPTransport> transport_;
  ClientIdentity identity_;
  async::TimerSource* timers_;
};

}  // namespace corvane::app::kit
