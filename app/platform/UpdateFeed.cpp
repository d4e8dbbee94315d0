/*
 * Converts a feed between JSON and its struct, and builds the exact text that its signature
 * covers. decode checks only presence, types and the form of the url; it does not check the
 * signature. signedWith signs what signedMessage gives, and UpdateVerifier checks against the same
 * text, so any change to its order or formatting makes existing signatures fail.
 */
#include "app/platform/UpdateFeed.h"

#include <openssl/evp.h>

#include <QUrl>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app/kit/http/Base64URL.h"
#include "app/platform/UpdateError.h"

namespace corvane::app::platform {

namespace {

// Touches only ASCII letters and ignores the locale, so the signed text comes out the same on
// every machine.
std::string lowercased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

std::string requiredString(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) {
    throw UpdateFeedDecodingError(std::string("feed: \"") + key + "\" must be a string");
  }
  return found->get<std::string>();
}

std::int64_t requiredInteger(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  // True for signed and unsigned integers alike, but not for 1.0, which the parser holds as a
  // floating-point number.
  if (found == object.end() || !(found->is_number_integer())) {
    throw UpdateFeedDecodingError(std::string("feed: \"") + key + "\" must be an integer");
  }
  // The parser keeps non-negative integers as unsigned 64-bit values; without this test
  // 9223372036854775808 would turn negative in the conversion below.
  if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    throw UpdateFeedDecodingError(std::string("feed: \"") + key + "\" is out of range");
  }
  return found->get<std::int64_t>();
}

}  // namespace

std::string UpdateFeed::signedMessage() const {
  std::string text(label);
  for (const std::string& line :
       {product, version, std::to_string(build), minimumSystemVersion, url, std::to_string(size), lowercased(sha256)}) {
    text += '\n';
    text += line;
  }
  return text;
}

// Without this rule product "A\nB" with version "C" would give the same text as product "A" with
// version "B\nC", shifted by one line. build and size need no test, being written as digits.
bool UpdateFeed::hasLineBreakInSignedField() const {
  return hasLineBreak(product) || hasLineBreak(version) || hasLineBreak(minimumSystemVersion) || hasLineBreak(url) ||
         hasLineBreak(sha256);
}

UpdateFeed UpdateFeed::signedWith(const kit::Bytes& privateKey) const {
  if (hasLineBreakInSignedField()) throw std::runtime_error("a signed field holds a line break");
  std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const std::string message = signedMessage();
  kit::Bytes signatureBytes(64);
  std::size_t length = signatureBytes.size();
  // The digest argument stays null because Ed25519 does its own hashing and signs the message in
  // one call. The null tests come first, so neither call runs without a key and a context.
  if (!key || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), signatureBytes.data(), &length,
                     reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    throw std::runtime_error("signing the feed failed");
  }
  signatureBytes.resize(length);
  UpdateFeed copy = *this;
  copy.signature = kit::Base64URL::encode(signatureBytes);
  return copy;
}

std::string UpdateFeed::json() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["product"] = product;
  object["version"] = version;
  object["build"] = build;
  object["minimumSystemVersion"] = minimumSystemVersion;
  object["url"] = url;
  object["size"] = size;
  object["sha256"] = sha256;
  if (notes) object["notes"] = *notes;
  object["signature"] = signature;
  // Compact output on one line; bytes that are not valid UTF-8 become the replacement character,
  // where the default handler would throw.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

UpdateFeed UpdateFeed::decode(std::string_view json) {
  // Text that does not parse gives a discarded value, which is not an object, so broken JSON and a
  // plain array end in the same error.
  const auto object = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) throw UpdateFeedDecodingError("feed: not a JSON object");
  UpdateFeed feed;
  feed.product = requiredString(object, "product");
  feed.version = requiredString(object, "version");
  feed.build = requiredInteger(object, "build");
  feed.minimumSystemVersion = requiredString(object, "minimumSystemVersion");
  feed.url = requiredString(object, "url");
  // The parsed form serves only this test. feed.url keeps the received text, since a normalised
  // spelling would no longer match the signature.
  const QUrl parsed(QString::fromStdString(feed.url), QUrl::StrictMode);
  if (!parsed.isValid() || parsed.isRelative()) throw UpdateFeedDecodingError("feed: \"url\" is not an absolute URL");
  feed.size = requiredInteger(object, "size");
  feed.sha256 = requiredString(object, "sha256");
  auto notes = object.find("notes");
  // A null "notes" counts as absent.
  if (notes != object.end() && !notes->is_null()) {
    if (!notes->is_string()) throw UpdateFeedDecodingError("feed: \"notes\" must be a string");
    feed.notes = notes->get<std::string>();
  }
  feed.signature = requiredString(object, "signature");
  return feed;
}

}  // namespace corvane::app::platform
