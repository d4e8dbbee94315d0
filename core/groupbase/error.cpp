/*
 * Builds an error's display text by its kind, which the constructors keep matched to the
 * alternative in detail_; a mismatch would make std::get throw.
 */
#include "groupbase/error.h"

namespace corvane::groupbase {

std::string Error::message() const {
  switch (kind_) {
    case Kind::BadSignature: return "bad record signature";
    case Kind::Keys: return std::get<keys::Error>(detail_).message();
    case Kind::Crypto: return std::get<crypto::Error>(detail_).message();
    case Kind::Mls: return "MLS: " + std::get<mls::Error>(detail_).message();
    case Kind::Text:
    case Kind::Message: break;
  }
  return std::get<std::string>(detail_);
}

}  // namespace corvane::groupbase
