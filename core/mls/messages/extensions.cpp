/*
 * Encodes and decodes extensions and their typed payloads, and searches extension lists by type.
 * An Extension is read as a type and raw bytes, so a malformed payload goes unnoticed until the
 * payload type's own decode runs on those bytes.
 */
#include "mls/messages/extensions.h"

#include <algorithm>
#include <string>

#include "mls/codec/code_set.h"

namespace corvane::mls {

void Extension::encode(Writer& writer) const { write_struct(writer, *this); }

Result<Extension> Extension::decode(Reader& reader) { return read_struct<Extension>(reader); }

// The result points into the caller's vector, so it is valid only until that vector is changed or
// destroyed. With duplicates the earliest wins, so callers that need a single match should run
// check_unique_extension_types first.
const Extension* find_extension(const std::vector<Extension>& extensions, ExtensionType type) {
  const auto found = std::find_if(extensions.begin(), extensions.end(),
                                  [type](const Extension& extension) { return extension.extension_type == type; });
  return found == extensions.end() ? nullptr : &*found;
}

Status check_unique_extension_types(const std::vector<Extension>& extensions) {
  // Null means that no type repeats, as in an empty list. For types 1, 3, 1 the error names type
  // 1, printed as a decimal number.
  const Extension* repeated =
      first_repeated(extensions, [](const Extension& extension) { return extension.extension_type; });
  if (repeated != nullptr) {
    return fail("extension type " + std::to_string(static_cast<unsigned>(repeated->extension_type)) +
                " appears more than once");
  }
  return {};
}

void ApplicationId::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ApplicationId> ApplicationId::decode(Reader& reader) { return read_struct<ApplicationId>(reader); }

void RequiredCapabilities::encode(Writer& writer) const { write_struct(writer, *this); }

Result<RequiredCapabilities> RequiredCapabilities::decode(Reader& reader) {
  return read_struct<RequiredCapabilities>(reader);
}

void ExternalPub::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ExternalPub> ExternalPub::decode(Reader& reader) { return read_struct<ExternalPub>(reader); }

void ExternalSender::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ExternalSender> ExternalSender::decode(Reader& reader) { return read_struct<ExternalSender>(reader); }

void ExternalSenders::encode(Writer& writer) const { write_struct(writer, *this); }

Result<ExternalSenders> ExternalSenders::decode(Reader& reader) { return read_struct<ExternalSenders>(reader); }

}  // namespace corvane::mls
