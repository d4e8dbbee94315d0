#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/kit/http/Bytes.h"
#include "app/kit/http/JSONValue.h"
#include "app/offline/WorkingAs.h"

// Reading and writing the shared-device records' JSON: members in the order they are written, a
// point in time as seconds since 2001-01-01 00:00 UTC.
namespace corvane::app::offline::records {

// Seconds from 1970-01-01 to 2001-01-01, both UTC.
inline constexpr double referenceDateOffset = 978307200.0;

double referenceSeconds(kit::Date date) noexcept;
kit::Date dateFromReferenceSeconds(double seconds) noexcept;

// Compact JSON of `object`; broken UTF-8 is written as U+FFFD.
std::string write(const nlohmann::ordered_json& object);

// The top-level object of `text`, or why it is none (malformed, too deep, not UTF-8, no object).
std::expected<kit::JSONValue::Object, RecordReadError> readObject(std::string_view text);
std::expected<std::string, RecordReadError> textMember(const kit::JSONValue::Object& object, const std::string& name);
std::expected<kit::Date, RecordReadError> dateMember(const kit::JSONValue::Object& object, const std::string& name);
std::expected<ConfirmedBy, RecordReadError> confirmedByMember(const kit::JSONValue::Object& object);

}  // namespace corvane::app::offline::records
