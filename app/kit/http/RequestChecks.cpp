/*
 * Throws on the first fault found in a request's fields or URL, and returns normally otherwise.
 * The field check and the URL check keep no state and don't call each other, so a caller needs
 * both, as the web-socket handshake does.
 */
#include "app/kit/http/RequestChecks.h"

#include <QHostAddress>
#include <cmath>
#include <string_view>

#include "app/kit/http/TransportError.h"

namespace corvane::app::kit {

namespace {

// A token of RFC 9110: what a method and a header name may hold.
bool isRequestToken(std::string_view text) {
  constexpr std::string_view punctuation = "!#$%&'*+-.^_`|~";
  // The loop below would let an empty name through.
  if (text.empty()) return false;
  for (const char c : text) {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric && punctuation.find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool isHeaderFieldValue(std::string_view text) {
  // The length 3 keeps the NUL in the set; without it the literal would end after CR LF.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

void checkRequestFields(const HTTPRequest& request) {
  if (!isRequestToken(request.method)) throw TransportError(false, "invalid request method");
  // NaN < 0 is false, so the sign test alone would let NaN pass; zero is accepted.
  if (request.timeout && (!std::isfinite(*request.timeout) || *request.timeout < 0)) {
    throw TransportError(false, "invalid request time-out");
  }
  for (const auto& [name, value] : request.headers) {
    if (!isRequestToken(name) || !isHeaderFieldValue(value)) throw TransportError(false, "invalid request header");
  }
}

bool isLoopbackURL(const QUrl& url) {
  const QString host = url.host();
  if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

QUrl checkedRequestURL(const std::string& text, const QString& secure, const QString& plain) {
  QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) throw TransportError(false, "unsupported URL");
  const QString scheme = url.scheme().toLower();
  // The comparison is case-sensitive, so callers must pass both schemes in lower case.
  if (scheme == secure) return url;
  if (scheme != plain) throw TransportError(false, "Not an HTTP response");
  if (!isLoopbackURL(url)) throw TransportError(false, "an unencrypted connection is allowed to this computer only");
  return url;
}

}  // namespace corvane::app::kit
