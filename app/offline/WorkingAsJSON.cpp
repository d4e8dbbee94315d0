/*
 * Holds the JSON steps shared by the records: writing an object, parsing one, and fetching a text,
 * time or confirmation from it. Readers call readObject first and then one member function per
 * field; each returns a value or a message that names the problem.
 */
#include "app/offline/WorkingAsJSON.h"

#include <chrono>

namespace corvane::app::offline::records {

// A date before the reference point gives a negative number. dateFromReferenceSeconds adds the
// same offset back, so both must use one constant.
double referenceSeconds(kit::Date date) noexcept { return date.time_since_epoch().count() - referenceDateOffset; }

kit::Date dateFromReferenceSeconds(double seconds) noexcept {
  return kit::Date(std::chrono::duration<double>(seconds + referenceDateOffset));
}

std::string write(const nlohmann::ordered_json& object) {
  // Bytes that are not UTF-8 become U+FFFD; with the library's default handler dump would throw.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::expected<kit::JSONValue::Object, RecordReadError> readObject(std::string_view text) {
  kit::JSONValue value;
  try {
    value = kit::JSONValue::parse(text);
  } catch (const kit::JSONError& error) {
    return std::unexpected(RecordReadError{std::string("not JSON: ") + error.what()});
  }
  const auto* object = value.objectValue();
  if (object == nullptr) return std::unexpected(RecordReadError{"not a JSON object"});
  // The pointer leads into the local value, so the object is copied out before that value goes
  // away.
  return *object;
}

// A missing member and one of the wrong type give different messages; a null counts as present but
// not text.
std::expected<std::string, RecordReadError> textMember(const kit::JSONValue::Object& object, const std::string& name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::unexpected(RecordReadError{"\"" + name + "\" is missing"});
  auto text = found->second.stringValue();
  if (!text) return std::unexpected(RecordReadError{"\"" + name + "\" is not text"});
  return std::move(*text);
}

// Fractions and negative numbers are accepted, and no range is checked.
std::expected<kit::Date, RecordReadError> dateMember(const kit::JSONValue::Object& object, const std::string& name) {
  const auto found = object.find(name);
  if (found == object.end()) return std::unexpected(RecordReadError{"\"" + name + "\" is missing"});
  const auto seconds = found->second.numberValue();
  if (!seconds) return std::unexpected(RecordReadError{"\"" + name + "\" is not a number"});
  return dateFromReferenceSeconds(*seconds);
}

std::expected<ConfirmedBy, RecordReadError> confirmedByMember(const kit::JSONValue::Object& object) {
  auto raw = textMember(object, "confirmedBy");
  if (!raw) return std::unexpected(raw.error());
  // The comparison is exact, so "PIN" is refused with the message below.
  const auto confirmedBy = confirmedByFromRaw(*raw);
  if (!confirmedBy) return std::unexpected(RecordReadError{"\"confirmedBy\" is not pin, unverifiedOffline or unverified"});
  return *confirmedBy;
}

}  // namespace corvane::app::offline::records
