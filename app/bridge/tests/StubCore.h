#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ffi/corvane_chat_ffi.h"

// A stand-in for the core's C exports that the bridge calls, recording every call: the contract
// version, the checksum exports, the table registrations and the buffer functions. By default it
// matches the contract the application was built with; tests change one part at a time.
namespace corvane::app::bridge::stub {

void setContractVersion(std::uint32_t version);
// Makes the named checksum export answer `value` instead of the expected one.
void overrideChecksum(const std::string& name, std::uint16_t value);

// The calls so far: "version", "checksum <name>", "register <interface>" (with the table pointer
// in registeredTables), "from_bytes", "free".
[[nodiscard]] std::vector<std::string> calls();
[[nodiscard]] std::vector<const void*> registeredTables();
[[nodiscard]] std::size_t countCalls(const std::string& prefix);

// A buffer as the core would make it (never a null data), tracked until it is freed.
[[nodiscard]] CoreBuffer makeBuffer(std::span<const std::uint8_t> bytes);
[[nodiscard]] CoreBuffer makeBuffer(const std::string& text);
// Buffers made and not yet freed.
[[nodiscard]] std::size_t liveBuffers();
// The bytes of a live buffer.
[[nodiscard]] std::vector<std::uint8_t> contents(const CoreBuffer& buffer);

// Answers a checksum export (the generated definitions call it).
[[nodiscard]] std::uint16_t checksum(const char* name);

}  // namespace corvane::app::bridge::stub
