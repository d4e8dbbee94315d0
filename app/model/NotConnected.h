#pragma once
// The sentence of an operation that goes over the socket while it is not connected.

namespace corvane::app::model {

inline constexpr const char* kNotConnected = "Not connected. Try again in a moment.";

}  // namespace corvane::app::model
