/*
 * Encodes and decodes extensions and the payloads some of them carry, and searches extension
 * lists. An Extension is read as a type and its data without looking at what the type means; the
 * payloads have their own encode and decode. Each such pair names its fields in the same order,
 * which is the order on the wire.
 */
#include "mls/extensions.h"

#include <algorithm>
#include <string>

#include "mls/code_set.h"

namespace corvane::mls {

void Extension::encode(Writer& writer) const { write_fields(writer, extension_type, extension_data); }

Result<Extension> Extension::decode(Reader& reader) {
  Extension extension;
  return decoded(read_fields(reader, extension.extension_type, extension.extension_data), std::move(extension));
}

// Gives the first match in list order, or null when there is none. The pointer refers into the
// caller's vector, so it is valid only while that vector lives and is not reallocated.
const Extension* find_extension(const std::vector<Extension>& extensions, ExtensionType type) {
  const auto found = std::find_if(extensions.begin(), extensions.end(),
                                  [type](const Extension& extension) { return extension.extension_type == type; });
  return found == extensions.end() ? nullptr : &*found;
}

// Rejects a list in which two entries share a type, whatever their data: types 1, 3, 1 fail with
// an error naming type 1. An empty list passes.
Status check_unique_extension_types(const std::vector<Extension>& extensions) {
  const Extension* repeated =
      first_repeated(extensions, [](const Extension& extension) { return extension.extension_type; });
  if (repeated != nullptr) {
    return fail("extension type " + std::to_string(static_cast<unsigned>(repeated->extension_type)) +
                " appears more than once");
  }
  return {};
}

void ApplicationId::encode(Writer& writer) const { write_fields(writer, application_id); }

Result<ApplicationId> ApplicationId::decode(Reader& reader) {
  ApplicationId payload;
  return decoded(read_fields(reader, payload.application_id), std::move(payload));
}

void RequiredCapabilities::encode(Writer& writer) const {
  write_fields(writer, extension_types, proposal_types, credential_types);
}

Result<RequiredCapabilities> RequiredCapabilities::decode(Reader& reader) {
  RequiredCapabilities payload;
  return decoded(read_fields(reader, payload.extension_types, payload.proposal_types, payload.credential_types),
                 std::move(payload));
}

void ExternalPub::encode(Writer& writer) const { write_fields(writer, external_pub); }

Result<ExternalPub> ExternalPub::decode(Reader& reader) {
  ExternalPub payload;
  return decoded(read_fields(reader, payload.external_pub), std::move(payload));
}

void ExternalSender::encode(Writer& writer) const { write_fields(writer, signature_key, credential); }

Result<ExternalSender> ExternalSender::decode(Reader& reader) {
  ExternalSender sender;
  return decoded(read_fields(reader, sender.signature_key, sender.credential), std::move(sender));
}

void ExternalSenders::encode(Writer& writer) const { write_fields(writer, senders); }

Result<ExternalSenders> ExternalSenders::decode(Reader& reader) {
  ExternalSenders payload;
  return decoded(read_fields(reader, payload.senders), std::move(payload));
}

}  // namespace corvane::mls
