/*
 * Builds the texts devices sign, checks a signed time against the clock and takes a connect query
 * apart. The device and time that read_connect_query returns are what connect_proof needs to
 * rebuild the signed text. No signature is verified here.
 */
#include "devservice/logic/proofs.h"

#include <charconv>

namespace corvane::devservice {
namespace {

// Both proofs share this layout and differ only in the first line. The signature covers these
// exact bytes, so a changed separator or an added line feed would make existing signers' proofs
// fail.
crypto::Bytes proof(std::string_view first_line, std::string_view product, std::string_view device, std::int64_t time) {
  std::string text(first_line);
  text += '\n';
  text += product;
  text += '\n';
  text += device;
  text += '\n';
  text += std::to_string(time);
  return {text.begin(), text.end()};
}

// A number beyond 64 bits is refused, not clamped: 9223372036854775808 gives nothing.
std::optional<std::int64_t> signed_decimal(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars takes a leading "-" but no "+" or spaces; the whole text must be the number.
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

crypto::Bytes connect_proof(std::string_view product, std::string_view device, std::int64_t time) {
  return proof("corvane-chat connect v1", product, device, time);
}

crypto::Bytes renew_proof(std::string_view product, std::string_view device, std::int64_t time) {
  return proof("corvane-chat renew v1", product, device, time);
}

bool proof_time_ok(std::int64_t time, std::int64_t now, std::int64_t window) {
  // Modulo 2^64 the larger minus the smaller is the exact distance, whatever the signs.
  const std::uint64_t distance = time >= now ? static_cast<std::uint64_t>(time) - static_cast<std::uint64_t>(now)
                                             : static_cast<std::uint64_t>(now) - static_cast<std::uint64_t>(time);
  // A negative window becomes 0 before the cast; -1 would otherwise turn into 2^64-1 and accept
  // any time. With now 1000 and window 300, 700 and 1300 pass and 1301 does not.
  return distance <= static_cast<std::uint64_t>(window < 0 ? 0 : window);
}

std::optional<ConnectQuery> read_connect_query(std::string_view query) {
  std::optional<std::string_view> device;
  std::optional<std::string_view> time;
  std::optional<std::string_view> signature;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Splits at the first "=", so later ones stay in the value: "sig=ab==" gives "ab==". A pair
    // without "=" is skipped, as is the empty one in "&&".
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view name = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    std::optional<std::string_view>* slot = name == "device" ? &device
                                            : name == "ts"   ? &time
                                            : name == "sig"  ? &signature
                                                             : nullptr;
    if (slot == nullptr) continue;
    // A repeated name refuses the whole query, even with an equal value, so it is never a question
    // which one counts.
    if (slot->has_value()) return std::nullopt;
    *slot = value;
  }
  if (!device || !time || !signature) return std::nullopt;
  const auto millis = signed_decimal(*time);
  if (!millis) return std::nullopt;
  return ConnectQuery{std::string(*device), *millis, std::string(*signature)};
}

}  // namespace corvane::devservice
