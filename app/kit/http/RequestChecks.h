#pragma once

#include <QUrl>
#include <string>

#include "app/kit/http/HTTPTransport.h"

namespace corvane::app::kit {

// The checks every request gets before anything is sent, over HTTP or as a web-socket handshake.

// Throws TransportError "invalid request method" for a method that is no token of RFC 9110,
// "invalid request header" for a header name that is none or a value with CR, LF or NUL (which
// would end the header early and let the rest pass as headers of its own), and "invalid request
// time-out" for a time-out that is not finite or is negative.
void checkRequestFields(const HTTPRequest& request);

// True when the URL's host is this machine: "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackURL(const QUrl& url);

// The request's URL when it is absolute and valid with the `secure` scheme, or with the `plain`
// one on a loopback host (a local development service): anything plain to another host would go
// out readable and changeable on the way, bearer tokens included. Throws TransportError
// "unsupported URL" for an invalid or relative URL, "Not an HTTP response" for another scheme, and
// "an unencrypted connection is allowed to this computer only" for `plain` to another host.
QUrl checkedRequestURL(const std::string& text, const QString& secure, const QString& plain);

}  // namespace corvane::app::kit
