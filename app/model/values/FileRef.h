#pragma once
// The reference to an encrypted attachment. fileId, key and sha256 are the core's opaque texts:
// this side never builds or checks them, it only hands the reference back to the core.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/values/DecodeError.h"

namespace corvane::app::model {

struct FileRef {
  std::string fileId;
  std::string key;
  std::string sha256;
  std::string name;
  std::int64_t size = 0;
  std::string type;

  bool operator==(const FileRef&) const = default;

  // The JSON object with all six keys, as the core's downloadFile takes it.
  std::string json() const;
};

// From the JSON text that the core's uploadFile returns: all six keys required.
Decoded<FileRef> decodeFileRef(std::string_view text);

}  // namespace corvane::app::model
