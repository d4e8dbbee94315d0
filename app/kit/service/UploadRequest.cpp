/*
 * Builds the body that asks for an upload address and reads the answer to it. Both directions work
 * on JSON objects: presignBody overlays the file's details on the caller's fields, and
 * PresignAnswer::parse accepts several layouts but throws unless it finds both an address and a
 * key.
 */
#include "app/kit/service/UploadRequest.h"

#include <string_view>
#include <utility>

#include "app/kit/service/APIError.h"

namespace corvane::app::kit {

// Members are initialised in declaration order, so fileURL is set before fileName and can supply
// the default name. The parameter fileURL_ has been moved from by then and must not be read there.
UploadRequest::UploadRequest(std::filesystem::path fileURL_, std::string contentType_,
                             std::optional<std::string> fileName_, JSONValue::Object presignFields_,
                             std::string presignPath_, std::optional<std::string> idempotencyKey_, double timeout_)
    : fileURL(std::move(fileURL_)),
      contentType(std::move(contentType_)),
      fileName(fileName_ ? std::move(*fileName_) : fileURL.filename().string()),
      presignFields(std::move(presignFields_)),
      presignPath(std::move(presignPath_)),
      idempotencyKey(std::move(idempotencyKey_)),
      timeout(timeout_) {}

JSONValue::Object UploadRequest::presignBody() const {
  // Works on a copy, so presignFields stays unchanged and the body can be built again.
  JSONValue::Object body = presignFields;
  body["filename"] = fileName;
  body["contentType"] = contentType;
  return body;
}

PresignAnswer PresignAnswer::parse(const Bytes& body) {
  const auto parsed = JSONValue::tryParse(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
  if (!parsed || !parsed->objectValue()) throw APIError::decoding("presign answer is not a JSON object");
  const JSONValue::Object* object = parsed->objectValue();
  if (const auto data = object->find("data"); data != object->end() && data->second.objectValue()) {
    object = data->second.objectValue();
  }
  // A member of another type counts as missing: with "fileKey":5 and "key":"k5" the key becomes
  // "k5".
  const auto text = [object](const char* key) -> std::optional<std::string> {
    const auto found = object->find(key);
    return found == object->end() ? std::nullopt : found->second.stringValue();
  };
  auto uploadUrl = text("uploadUrl");
  auto fileKey = text("fileKey");
  if (!fileKey) fileKey = text("key");
  if (!uploadUrl || !fileKey) throw APIError::decoding("presign answer needs uploadUrl and fileKey (or key)");
  return PresignAnswer{std::move(*uploadUrl), std::move(*fileKey)};
}

}  // namespace corvane::app::kit
