/*
 * Maps the confirmation and end-of-turn enums to fixed texts and back, and converts the record of
 * the person working to and from JSON. Both reverse lookups go through the arrays of cases and
 * compare with rawValue, so the texts are written in one place only. The record relies on the same
 * texts for its confirmation and on the shared record helpers for times and errors.
 */
#include "app/offline/WorkingAs.h"

#include "app/offline/WorkingAsJSON.h"

namespace corvane::app::offline {

// These texts are stored in records, so changing one makes existing JSON unreadable to fromJSON.
std::string_view rawValue(ConfirmedBy confirmedBy) noexcept {
  switch (confirmedBy) {
    case ConfirmedBy::pin:
      return "pin";
    case ConfirmedBy::unverifiedOffline:
      return "unverifiedOffline";
    case ConfirmedBy::unverified:
      return "unverified";
  }
  return "unverified";
}

// A new case needs an entry in allConfirmedBy as well as in the switch of rawValue; without the
// array entry its text is not recognised here.
std::optional<ConfirmedBy> confirmedByFromRaw(std::string_view raw) noexcept {
  for (const ConfirmedBy confirmedBy : allConfirmedBy) {
    if (rawValue(confirmedBy) == raw) return confirmedBy;
  }
  return std::nullopt;
}

// Falls to the weakest case when in doubt: "pin" gives pin, while "PIN", an unknown word or no
// text gives unverified. A misspelt value therefore cannot count as a confirmation.
ConfirmedBy confirmedByFromWire(std::optional<std::string_view> wire) noexcept {
  const auto known = wire ? confirmedByFromRaw(*wire) : std::nullopt;
  return known.value_or(ConfirmedBy::unverified);
}

bool isVerified(ConfirmedBy confirmedBy) noexcept { return confirmedBy == ConfirmedBy::pin; }

std::string_view rawValue(WorkingAsEnd end) noexcept {
  switch (end) {
    case WorkingAsEnd::done:
      return "done";
    case WorkingAsEnd::idle:
      return "idle";
    case WorkingAsEnd::callCleared:
      return "callCleared";
    case WorkingAsEnd::someoneElse:
      return "someoneElse";
    case WorkingAsEnd::serverEnded:
      return "serverEnded";
    case WorkingAsEnd::deviceReset:
      return "deviceReset";
  }
  // Reached only for a number that matches no case of the enum.
  return "done";
}

// Unlike confirmedByFromWire there is no fallback: the caller has to decide what an unknown end
// means.
std::optional<WorkingAsEnd> workingAsEndFromRaw(std::string_view raw) noexcept {
  for (const WorkingAsEnd end : allWorkingAsEnds) {
    if (rawValue(end) == raw) return end;
  }
  return std::nullopt;
}

// The fallback for the last activity reads the parameter, not the member startedAt, so it does not
// depend on the order in which members are initialised.
WorkingAs::WorkingAs(std::string personIdIn, std::string nameIn, ConfirmedBy confirmedByIn, kit::Date startedAtIn,
                     std::optional<kit::Date> lastActivityAtIn, std::optional<std::string> tokenIn)
    : personId(std::move(personIdIn)),
      name(std::move(nameIn)),
      confirmedBy(confirmedByIn),
      startedAt(startedAtIn),
      lastActivityAt(lastActivityAtIn.value_or(startedAtIn)),
      token(std::move(tokenIn)) {}

std::string WorkingAs::json() const {
  // An ordered object keeps the order of insertion; the plain nlohmann::json type would sort the
  // names.
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["personId"] = personId;
  object["name"] = name;
  object["confirmedBy"] = std::string(rawValue(confirmedBy));
  object["startedAt"] = records::referenceSeconds(startedAt);
  object["lastActivityAt"] = records::referenceSeconds(lastActivityAt);
  // Left out instead of written as null; fromJSON takes both as no token.
  if (token) object["token"] = *token;
  return records::write(object);
}

// Stops at the first member that fails, so a record with a missing "name" and a bad "startedAt"
// reports "name". "lastActivityAt" is required here although the constructor can do without it.
std::expected<WorkingAs, RecordReadError> WorkingAs::fromJSON(std::string_view text) {
  const auto object = records::readObject(text);
  if (!object) return std::unexpected(object.error());
  auto personId = records::textMember(*object, "personId");
  if (!personId) return std::unexpected(personId.error());
  auto name = records::textMember(*object, "name");
  if (!name) return std::unexpected(name.error());
  const auto confirmedBy = records::confirmedByMember(*object);
  if (!confirmedBy) return std::unexpected(confirmedBy.error());
  const auto startedAt = records::dateMember(*object, "startedAt");
  if (!startedAt) return std::unexpected(startedAt.error());
  const auto lastActivityAt = records::dateMember(*object, "lastActivityAt");
  if (!lastActivityAt) return std::unexpected(lastActivityAt.error());
  std::optional<std::string> token;
  // A null "token" is no token, as a missing one.
  if (const auto found = object->find("token"); found != object->end() && !found->second.isNull()) {
    // A token of another type, such as 5, fails the whole record instead of being dropped.
    auto read = records::textMember(*object, "token");
    if (!read) return std::unexpected(read.error());
    token = std::move(*read);
  }
  return WorkingAs(std::move(*personId), std::move(*name), *confirmedBy, *startedAt, *lastActivityAt,
                   std::move(token));
}

}  // namespace corvane::app::offline
