// The synchronous entries of the host's tables, and the proxies' hand-back of their handles.
#include "ffi/proxies.h"

#include <stdexcept>
#include <string>

#include "ffi/host_answers.h"
#include "ffi/host_tables.h"
#include "ffi/owned_buffer.h"
#include "ffi/records.h"

namespace corvane::ffi {

using ffi_types::NativeError;

namespace {

// Starts a call as a success with no error buffer, so a host entry that leaves the status alone
// reads as having succeeded.
CallStatus fresh_status() noexcept { return CallStatus{CORVANE_CALL_SUCCESS, kEmptyBuffer}; }

// release empties the temporary, so its destructor doesn't free the bytes that the call is about
// to pass on.
CoreBuffer text_buffer(const std::string& text) { return OwnedBuffer::copy_of(text).release(); }

// Runs from the destructors, so an unregistered table is skipped rather than reported. The acquire
// load makes the contents of a table published with a release store visible here.
template <class Table>
void hand_back(const std::atomic<const Table*>& slot, std::uint64_t handle) noexcept {
  if (const Table* table = slot.load(std::memory_order_acquire)) table->free(handle);
}

}  // namespace

NativeStoreProxy::~NativeStoreProxy() { hand_back(host_tables().store, handle_); }
NativeTransportProxy::~NativeTransportProxy() { hand_back(host_tables().transport, handle_); }
NativeSocketProxy::~NativeSocketProxy() { hand_back(host_tables().socket, handle_); }
NativeEventsProxy::~NativeEventsProxy() { hand_back(host_tables().events, handle_); }
NativeUploadsProxy::~NativeUploadsProxy() { hand_back(host_tables().uploads, handle_); }

std::optional<crypto::SecretBytes> NativeStoreProxy::get(std::string key) {
  const auto& table = registered(host_tables().store, "NativeStore");
  CallStatus status = fresh_status();
  CoreBuffer out = kEmptyBuffer;
  table.get(handle_, text_buffer(key), &out, &status);
  // Adopted before the status check: if check_undeclared throws, the destructor still deals with
  // whatever the host put in out.
  OwnedBuffer result = OwnedBuffer::adopt(out);
  check_undeclared(status);
  // The tag keeps an absent value (nullopt) apart from one that is present but empty.
  return decode_undeclared(result, [](Reader& in) -> std::optional<crypto::SecretBytes> {
    if (!in.option_tag()) return std::nullopt;
    return in.secret_bytes();
  });
}

session::NativeResult<void> NativeStoreProxy::put(std::string key, crypto::SecretBytes value) {
  const auto& table = registered(host_tables().store, "NativeStore");
  // The value goes as an encoded byte string, the form get reads after its tag, while the key goes
  // as bare text with no encoding around it.
  Writer encoded;
  encoded.bytes(value.view());
  CallStatus status = fresh_status();
  table.put(handle_, text_buffer(key), OwnedBuffer::copy_of(encoded.view()).release(), nullptr, &status);
  return declared_status(status);
}

session::NativeResult<void> NativeStoreProxy::remove(std::string key) {
  const auto& table = registered(host_tables().store, "NativeStore");
  CallStatus status = fresh_status();
  // Null stands where get passes &out, since this entry answers through the status alone.
  table.delete_key(handle_, text_buffer(key), nullptr, &status);
  return declared_status(status);
}

std::vector<std::string> NativeStoreProxy::list(std::string prefix) {
  const auto& table = registered(host_tables().store, "NativeStore");
  CallStatus status = fresh_status();
  CoreBuffer out = kEmptyBuffer;
  table.list(handle_, text_buffer(prefix), &out, &status);
  OwnedBuffer result = OwnedBuffer::adopt(out);
  check_undeclared(status);
  // The answer is a count, then that many strings; a count of 0 gives an empty vector.
  return decode_undeclared(result, [](Reader& in) {
    const std::size_t count = in.count();
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < count; ++i) keys.push_back(in.string());
    return keys;
  });
}

std::int64_t NativeTransportProxy::now_ms() {
  const auto& table = registered(host_tables().transport, "NativeTransport");
  CallStatus status = fresh_status();
  // The number arrives directly, so there is no buffer to adopt. This 0 isn't returned as a time
  // when the status check throws.
  std::int64_t now = 0;
  table.now_ms(handle_, &now, &status);
  check_undeclared(status);
  return now;
}

void NativeSocketProxy::send(std::string text) {
  const auto& table = registered(host_tables().socket, "NativeSocket");
  CallStatus status = fresh_status();
  table.send(handle_, text_buffer(text), nullptr, &status);
  // There is no declared failure here, so a failed send throws instead of coming back as a result
  // the way it does from put.
  check_undeclared(status);
}

void NativeEventsProxy::event(ffi_types::ChatEvent event) {
  const auto& table = registered(host_tables().events, "NativeEvents");
  Writer encoded;
  write(encoded, event);
  CallStatus status = fresh_status();
  table.event(handle_, OwnedBuffer::copy_of(encoded.view()).release(), nullptr, &status);
  check_undeclared(status);
}

}  // namespace corvane::ffi
