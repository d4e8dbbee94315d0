#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"

namespace corvane::app::kit {

// One presigned upload: the local file, how it is announced to the service, and where to ask for
// its upload address.
struct UploadRequest {
  // A missing file name announces the file's own name (the last component of its path).
  UploadRequest(std::filesystem::path fileURL, std::string contentType, std::optional<std::string> fileName,
                JSONValue::Object presignFields, std::string presignPath, std::optional<std::string> idempotencyKey,
                double timeout);

  // The presign call's body: every presign field, then "filename" and "contentType", which replace
  // fields of the same name.
  JSONValue::Object presignBody() const;

  std::filesystem::path fileURL;
  std::string contentType;
  std::string fileName;
  JSONValue::Object presignFields;
  std::string presignPath;
  std::optional<std::string> idempotencyKey;
  double timeout;
};

// Where the presign answer says to put the file, and the key the service will know it by.
struct PresignAnswer {
  std::string uploadUrl;
  std::string fileKey;

  // Reads the answer's object, or the object under "data" when there is one ("data" holding
  // anything else is ignored); "fileKey" is preferred to "key". Throws APIError decoding.
  static PresignAnswer parse(const Bytes& body);
};

}  // namespace corvane::app::kit
