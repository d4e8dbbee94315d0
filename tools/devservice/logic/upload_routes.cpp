// Presigned uploads: the caller asks for an address, puts the file's bytes there once, and names
// the file afterwards by its key "uploads/{id}". Only the caller who asked sees the upload.
#include <string>
#include <utility>

#include "devservice/logic/service_state.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// With next_upload at 7 the id is "up-7", the address ends in "/uploads/up-7" and the key is
// "uploads/up-7". The entry starts without bytes, which marks it as still waiting for its PUT.
HttpResponse presign(const RouteContext& context) {
  ServiceState& state = context.state;
  std::string id = "up-" + std::to_string(state.next_upload++);
  state.uploads.insert_or_assign(id, UploadEntry{context.user, std::nullopt});
  state.upload_order.push_back(id);
  return object_answer(200, {{"uploadUrl", json::Value(context.options.upload_base + "/uploads/" + id)},
                             {"fileKey", json::Value("uploads/" + id)}});
}

HttpResponse put_bytes(const RouteContext& context, const HttpRequest& request, UploadEntry& upload) {
  if (!request.body) return refused(400, "the file's bytes are required");
  if (upload.bytes) return refused(409, "the file's bytes were put already");
  // A body of exactly the limit is accepted. A refusal here leaves the bytes unset, so the caller
  // can try the same address again with a smaller file.
  if (context.state.upload_limit && request.body->size() > *context.state.upload_limit) {
    return refused(413, "This file is too large.");
  }
  upload.bytes = *request.body;
  return done();
}

HttpResponse list(const RouteContext& context) {
  json::Value::Array ids;
  // Walks upload_order to list ids in the order they were asked for, including those whose bytes
  // have not arrived. presign fills both containers, so at() finds each id.
  for (const auto& id : context.state.upload_order) {
    if (context.state.uploads.at(id).owner == context.user) ids.emplace_back(id);
  }
  return object_answer(200, {{"uploads", json::Value(std::move(ids))}});
}

}  // namespace

HttpResponse route_uploads(const RouteContext& context, const HttpRequest& request,
                           const std::vector<std::string_view>& parts) {
  if (parts.size() == 1) return request.method == "GET" ? list(context) : wrong_method();
  if (parts.size() != 2) return not_found();
  // Matched before the part is read as an id; generated ids start with "up-", so none can clash
  // with this word.
  if (parts[1] == "presign") return request.method == "POST" ? presign(context) : wrong_method();
  const std::optional<std::string> id = percent_decoded(parts[1]);
  if (!id) return not_found();
  const auto found = context.state.uploads.find(*id);
  // Another person's upload is as good as missing.
  if (found == context.state.uploads.end() || found->second.owner != context.user) return not_found();
  if (request.method == "PUT") return put_bytes(context, request, found->second);
  if (request.method != "GET") return wrong_method();
  // Until the bytes are put, the owner too gets not-found on a GET.
  if (!found->second.bytes) return not_found();
  return {200, *found->second.bytes};
}

}  // namespace corvane::devservice
