#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the service keeps of the requests that change its state, so that a store which replays
// them keeps no more than the state does: the documents a person or room saves whole, their cap,
// and an AI connection's key, of which only the hint is kept.
namespace corvane::devservice {

// The largest preferences document or room settings document kept: a larger save answers 413.
inline constexpr std::size_t kMaxDocumentBytes = 64 * 1024;

// The last four characters of a key, whole UTF-8 sequences: all the service keeps of an AI
// connection's key. The hint of a hint is the hint itself.
std::string key_hint(std::string_view key);

// A save that leaves the whole document as its latest save (or its answer) says: a person's
// preferences (PUT /me/prefs) or a room's settings (PUT /rooms/{id}/settings).
enum class DocumentOwner { Person, Room };
std::optional<DocumentOwner> whole_document_save(std::string_view method, std::string_view path);

// The body to keep of a request, which rebuilds the same state: a new AI connection with its key
// cut to the hint (a body that is no JSON object is kept empty: it is refused either way); any
// other body as it is.
std::optional<std::string> kept_body(std::string_view method, std::string_view path,
                                     std::optional<std::string_view> body);

}  // namespace corvane::devservice
