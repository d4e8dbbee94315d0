#pragma once

#include <string_view>

#include "groupbase/error.h"

// The room library reports the error it shares with the service's view of a group, under its own
// names, with the texts only rooms compose.
namespace corvane::room {

using Error = groupbase::Error;
template <class T>
using Result = groupbase::Result<T>;

// The fixed texts of the room library (Error::text).
inline constexpr std::string_view kRoomStateText = "room state";      // a saved room that does not read
inline constexpr std::string_view kKeyPackagesText = "key packages";  // a key-package store that does not read
inline constexpr std::string_view kNoEpochKeyText = "no key for this epoch";
// epoch_base plus the group's epoch does not fit in 64 bits: the service handed in a base that no
// later epoch can follow.
inline constexpr std::string_view kEpochOutOfRangeText = "room epoch number out of range";

// The texts the room library composes where the failure arises (Error::composed).
inline constexpr std::string_view kNotInRoomText = "not in this room";
inline constexpr std::string_view kNotInRoomYetText = "not in this room yet";
inline constexpr std::string_view kInvalidMemberText = "a member without a valid Corvane certificate";
inline constexpr std::string_view kKeyPackageKeyLengthText = "a key package with a key of the wrong length";
inline constexpr std::string_view kTreeKeyLengthText = "this room's tree holds a key of the wrong length";
inline constexpr std::string_view kLeafKeyLengthText = "a leaf with a key of the wrong length";

}  // namespace corvane::room
