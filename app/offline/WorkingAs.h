#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/http/Bytes.h"

// Who works on a shared device now, and how they were confirmed. Plain values without I/O.
namespace corvane::app::offline {

// How the person working was confirmed; the raw values are also the wire values.
enum class ConfirmedBy { pin, unverifiedOffline, unverified };
inline constexpr std::array<ConfirmedBy, 3> allConfirmedBy{ConfirmedBy::pin, ConfirmedBy::unverifiedOffline,
                                                           ConfirmedBy::unverified};
// "pin", "unverifiedOffline", "unverified".
std::string_view rawValue(ConfirmedBy confirmedBy) noexcept;
// Exactly one of the three raw values (letter case counts); absent for any other text.
std::optional<ConfirmedBy> confirmedByFromRaw(std::string_view raw) noexcept;
// Always a case: a raw value gives its case, anything else (or nothing) `unverified`.
ConfirmedBy confirmedByFromWire(std::optional<std::string_view> wire) noexcept;
// Only a PIN confirms.
bool isVerified(ConfirmedBy confirmedBy) noexcept;

// Why a person's turn ended; raw values equal the case names.
enum class WorkingAsEnd { done, idle, callCleared, someoneElse, serverEnded, deviceReset };
inline constexpr std::array<WorkingAsEnd, 6> allWorkingAsEnds{WorkingAsEnd::done,        WorkingAsEnd::idle,
                                                              WorkingAsEnd::callCleared, WorkingAsEnd::someoneElse,
                                                              WorkingAsEnd::serverEnded, WorkingAsEnd::deviceReset};
std::string_view rawValue(WorkingAsEnd end) noexcept;
std::optional<WorkingAsEnd> workingAsEndFromRaw(std::string_view raw) noexcept;

// Why a record's JSON could not be read.
struct RecordReadError {
  std::string message;
  bool operator==(const RecordReadError&) const = default;
};

// The person working now.
struct WorkingAs {
  // Without `lastActivityAt` the turn's last activity is its start.
  WorkingAs(std::string personId, std::string name, ConfirmedBy confirmedBy, kit::Date startedAt,
            std::optional<kit::Date> lastActivityAt = std::nullopt, std::optional<std::string> token = std::nullopt);

  std::string personId;
  std::string name;
  ConfirmedBy confirmedBy;
  kit::Date startedAt;
  kit::Date lastActivityAt;
  std::optional<std::string> token;

  // {"personId", "name", "confirmedBy", "startedAt", "lastActivityAt", "token"} in that order,
  // "token" only when present; a time is a number of seconds since 2001-01-01 00:00 UTC.
  std::string json() const;
  // Every member but "token" is required; "confirmedBy" must be one of its raw values, a time any
  // number. Other members are ignored.
  static std::expected<WorkingAs, RecordReadError> fromJSON(std::string_view text);

  bool operator==(const WorkingAs&) const = default;
};

}  // namespace corvane::app::offline
