#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/kit/http/JSONValue.h"
#include "app/kit/service/APIRequest.h"

// The texts the offline queue stores in its columns and reads back: name lists, header and field
// objects, paths with their query, placeholders and the names of queued files. Pure functions,
// tested as tables and fuzzed.
namespace corvane::app::offline {

// Joined with "," (empty text for none).
std::string joinNames(const std::vector<std::string>& names);
// Split at every ","; empty pieces dropped, the others kept as they are. A missing text is none.
std::vector<std::string> splitNames(const std::optional<std::string>& text);

// Compact JSON object text. Throws kit::JSONError when a name or value is not valid UTF-8.
std::string encodeHeaders(const std::map<std::string, std::string>& headers);
std::string encodeFields(const kit::JSONValue::Object& fields);
// The stored object read back; a missing text, one that is no JSON object, or (for headers) one
// with a value that is not text gives an empty one.
std::map<std::string, std::string> decodeHeaders(const std::optional<std::string>& text);
kit::JSONValue::Object decodeFields(const std::optional<std::string>& text);

// The stored path of a request: its path, then "?" and the query items with each name and value
// percent-encoded (as the API client puts them in a URL), joined by "&"; the path alone without
// items.
std::string storedPath(const std::string& path, const std::vector<kit::URLQueryItem>& query);
// The reverse: the text before the first "?" and the items after it, split at "&" and at each
// item's first "=" (no "=": no value), percent-decoded. No "?", or nothing after it: no items.
std::pair<std::string, std::vector<kit::URLQueryItem>> splitPath(std::string_view stored);
// "%XX" as its byte; a "%" without two hex digits after it stays as it is.
std::string percentDecode(std::string_view text);

// "{{corvane:ref:" + name + "}}".
std::string referencePlaceholder(std::string_view name);
inline constexpr std::string_view kPlaceholderStart = "{{corvane:ref:";

// True for a body whose content type is JSON: none given (the client then sends JSON),
// "application/json", or any "+json" type; parameters after ";" and letter case do not matter.
bool isJSONContentType(const std::optional<std::string>& contentType);

// Every placeholder of a name in `references` replaced by its value (none: the empty text), in the
// order given; other placeholders stay. In a JSON body a value goes in as the inside of a JSON
// string (quotes, backslashes and control characters escaped), so it cannot break the document;
// in other bodies it goes in literally.
std::string fillPlaceholders(std::string body,
                             const std::vector<std::pair<std::string, std::optional<std::string>>>& references,
                             bool jsonBody);

// One plain path component: not empty, not "." or "..", no "/" and no zero byte.
bool isPlainFileName(std::string_view name) noexcept;
// The name of the queue's copy of an upload: key, "-", file name.
std::string queuedFileName(const std::string& key, const std::string& fileName);
// The file name announced when sending: the stored name without its leading key and "-".
std::string announcedFileName(const std::string& storedName, const std::string& key);
// The longest file name the file system takes (a name of one component, in bytes).
inline constexpr std::size_t kMaxDiskFileNameBytes = 255;
// The name of an upload's copy in "files" for its stored name: the stored name itself while the
// file system takes it; a longer one (a legal file name of its own, behind the key) by the 64
// lower-case hexadecimal digits of its SHA-256, which holds no "-" and so meets no stored name.
std::string diskFileName(const std::string& storedName);

// The longest value a reference may hold: a service's file key goes into every body that names
// it, so a longer one is refused as the service's answer.
inline constexpr std::size_t kMaxReferenceValueBytes = 4096;

}  // namespace corvane::app::offline
