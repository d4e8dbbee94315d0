/*
 * Uploads a file in two requests: an authenticated POST obtains an address and a file key, then a
 * PUT sends the bytes to that address. uploadAddress makes the address absolute and decides
 * whether it shares the base URL's origin, and that answer controls whether the PUT is
 * authenticated. The file is read whole into memory between the two requests.
 */
#include <QString>
#include <QUrl>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "app/kit/service/APIClient.h"
#include "app/kit/service/APIError.h"

// The presigned upload of the API client: presign call, then the PUT of the file's bytes.
namespace corvane::app::kit {

namespace {

Bytes readWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw std::filesystem::filesystem_error("cannot open the file to upload", path,
                                            std::error_code(errno ? errno : ENOENT, std::generic_category()));
  }
  Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw std::filesystem::filesystem_error("cannot read the file to upload", path,
                                            std::make_error_code(std::errc::io_error));
  }
  return bytes;
}

QUrl parsed(const std::string& text) { return QUrl(QString::fromStdString(text), QUrl::StrictMode); }

}  // namespace

std::pair<std::string, bool> APIClient::uploadAddress(const std::string& uploadUrl) const {
  const QUrl base = parsed(baseURL_);
  QUrl address = parsed(uploadUrl);
  if (!address.isValid()) {
    throw APIError::decoding("presign answer's uploadUrl is not a valid address");
  }
  if (address.scheme().isEmpty()) {
    QUrl root = base;
    root.setPath({});
    root.setQuery(QString());
    root.setFragment(QString());
    address = root.resolved(address);
    if (!address.isValid() || address.host().isEmpty()) {
      throw APIError::decoding("presign answer's uploadUrl is not a valid address");
    }
  }
  // port() gives -1 when none is written, so ":443" on one side only counts as another origin.
  const bool sameOrigin = address.scheme() == base.scheme() &&
                          address.host(QUrl::FullyEncoded) == base.host(QUrl::FullyEncoded) &&
                          address.port() == base.port();
  return {address.toString(QUrl::FullyEncoded).toStdString(), sameOrigin};
}

async::Task<std::string> APIClient::upload(UploadRequest request, std::optional<Principal> expectedPrincipal) {
  // The principal is copied into the presign request, not moved, because the PUT may need it
  // again.
  const std::string body = JSONValue(request.presignBody()).dump();
  APIRequest presign(HTTPMethod::post, request.presignPath, {}, Bytes(body.begin(), body.end()), "application/json", {},
                     request.idempotencyKey, 20, expectedPrincipal, true);
  std::string presignURL = url(request.presignPath, {});
  HTTPResponse answer = co_await send(std::move(presign), std::move(presignURL));
  PresignAnswer where = PresignAnswer::parse(answer.body);

  // Read only after the presign call has succeeded, so a refusal costs no file access; an
  // unreadable file throws filesystem_error before the PUT.
  Bytes file = readWholeFile(request.fileURL);
  auto [address, sameOrigin] = uploadAddress(where.uploadUrl);
  // The path is empty because the full address is passed to send separately. Principal and
  // authentication go together: on another origin both are left out, so the session's
  // authorisation does not reach that host.
  APIRequest put(HTTPMethod::put, "", {}, std::move(file), request.contentType, {}, std::nullopt, request.timeout,
                 sameOrigin ? std::move(expectedPrincipal) : std::nullopt, sameOrigin);
  // The storage host's answer is never read: a few KiB are plenty for its status text.
  put.maxAnswerSize = HTTPRequest::smallAnswerSize;
  (void)co_await send(std::move(put), std::move(address));
  // Reached only when the PUT did not throw, so a returned key belongs to a finished upload.
  co_return where.fileKey;
}

}  // namespace corvane::app::kit
