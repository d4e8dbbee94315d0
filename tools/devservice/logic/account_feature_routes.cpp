// The application endpoints of a person's own settings: the preferences document, follow-up
// flags, the profile photo and the people directory that names its version, and a GIF search over
// the small catalogue of animations this service draws itself (it never reaches the internet).
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "devservice/logic/gif_catalogue.h"
#include "devservice/logic/kept_requests.h"
#include "devservice/logic/service_state.h"
#include "devservice/logic/utc_text.h"
#include "json/read.h"
#include "json/write.h"

namespace corvane::devservice {
namespace {

// 5,242,880 bytes; a photo of exactly this size is still accepted.
constexpr std::size_t kMaxAvatarBytes = 5 * 1024 * 1024;

HttpResponse feature_message_answer(std::uint16_t status, std::string_view message) {
  return object_answer(status, {{"message", std::string(message)}});
}

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 0x7F would be where char is signed.
std::string lower_ascii_title(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Keeps the order of entry.flags. A flag on the room itself has no "msgId" member at all, rather
// than a null one.
json::Value::Array follow_up_flag_list(const AccountFeatureEntry& entry) {
  json::Value::Array flags;
  for (const FollowUpFlagEntry& flag : entry.flags) {
    json::Value::Object item{{"room", flag.room}, {"at", flag.at}};
    if (flag.msg_id) item.emplace("msgId", *flag.msg_id);
    flags.emplace_back(std::move(item));
  }
  return flags;
}

// {"room": id, "msgId": id or null} and, for a clear, "all": true.
struct FollowUpFlagRequest {
  std::string room;
  // None stands for the flag on the room itself, not for every message in it; that is what all is
  // for.
  std::optional<std::string> msg_id;
  bool all = false;
};

// Gives nullopt for every malformed body, so the caller has one refusal to make. The room must be
// non-empty text. A null "msgId" or "all" counts as absent, while one of the wrong type spoils the
// whole request.
std::optional<FollowUpFlagRequest> read_follow_up_flag_request(const HttpRequest& request) {
  const auto body = json::parse_json_value(body_of(request));
  if (!body || !body->as_object()) return std::nullopt;
  const std::string* room = body->find_text("room");
  if (room == nullptr || room->empty()) return std::nullopt;
  FollowUpFlagRequest read{*room, std::nullopt, false};
  if (const json::Value* msg_id = body->find("msgId"); msg_id != nullptr && !msg_id->is_null()) {
    const std::string* text = msg_id->as_text();
    if (text == nullptr) return std::nullopt;
    read.msg_id = *text;
  }
  if (const json::Value* all = body->find("all"); all != nullptr && !all->is_null()) {
    if (all->as_bool() == nullptr) return std::nullopt;
    read.all = *all->as_bool();
  }
  return read;
}

// A reader's view: a person the service keeps nothing for has the defaults.
const AccountFeatureEntry& account_features_of(const RouteContext& context) {
  // Static, so the reference handed out stays valid after the return. Looking up with find instead
  // of operator[] means that reading never adds an entry for the person.
  static const AccountFeatureEntry kNothingKept;
  const auto found = context.state.account_features.by_user.find(context.user);
  return found != context.state.account_features.by_user.end() ? found->second : kNothingKept;
}

// Serves both the flags path and its clear path. Setting takes PUT and clearing takes POST, and
// both answer with the list as it is afterwards. A GET on the clear path falls through to the
// method check and is refused.
HttpResponse follow_up_flags_request(const RouteContext& context, const HttpRequest& request, bool clear) {
  if (request.method == "GET" && !clear)
    return object_answer(200, {{"flags", follow_up_flag_list(account_features_of(context))}});
  if (request.method != (clear ? "POST" : "PUT")) return wrong_method();
  const auto flag = read_follow_up_flag_request(request);
  if (!flag) return refused(400, "the body must be {room, msgId}");
  // Taken only after the body has passed, since operator[] creates the person's entry when there
  // is none.
  AccountFeatureEntry& entry = context.state.account_features.by_user[context.user];
  // A PUT may carry "all" too, but it has no effect there.
  const bool whole_room = clear && flag->all;
  // Removing before inserting keeps at most one flag per room and message. With flags [B, A],
  // putting A again gives [A, B] with a new time. Two absent message ids compare equal, so a clear
  // without "msgId" takes off only the room's own flag unless "all" is true.
  std::erase_if(entry.flags, [&flag, whole_room](const FollowUpFlagEntry& kept) {
    return kept.room == flag->room && (whole_room || kept.msg_id == flag->msg_id);
  });
  if (!clear) entry.flags.insert(entry.flags.begin(), {flag->room, flag->msg_id, utc_text(context.now)});
  return object_answer(200, {{"flags", follow_up_flag_list(entry)}});
}

// The document is parsed only to check that it is an object; the text is stored and returned
// exactly as it was sent. A person who has stored none reads "{}". The size is checked before the
// parse, so an oversized body costs no parsing.
HttpResponse own_prefs_request(const RouteContext& context, const HttpRequest& request) {
  if (request.method == "GET") return {200, account_features_of(context).prefs.value_or("{}")};
  if (request.method != "PUT") return wrong_method();
  if (body_of(request).size() > kMaxDocumentBytes) return refused(413, "preferences are larger than 64 KiB");
  const auto body = json::parse_json_value(body_of(request));
  if (!body || !body->as_object()) return refused(400, "the body must be a JSON object");
  context.state.account_features.by_user[context.user].prefs = std::string(body_of(request));
  return {204, ""};
}

HttpResponse own_avatar_request(const RouteContext& context, const HttpRequest& request) {
  if (request.method == "DELETE") {
    // Checked through the reading view first, so deleting a photo that isn't there leaves no empty
    // entry behind.
    if (!account_features_of(context).avatar) return feature_message_answer(404, "no photo");
    // Only the photo goes; avatar_version stays. After version 1 is deleted, the next upload
    // becomes version 2, so a number is not used for two different photos.
    context.state.account_features.by_user[context.user].avatar.reset();
    return {204, ""};
  }
  if (request.method != "PUT") return wrong_method();
  const std::string_view photo = body_of(request);
  if (photo.size() > kMaxAvatarBytes) return feature_message_answer(413, "the photo is larger than 5 MiB");
  // Looks only at the three bytes that open a JPEG; the rest of the picture is not decoded.
  if (!photo.starts_with("\xFF\xD8\xFF")) return feature_message_answer(415, "the photo must be a JPEG");
  AccountFeatureEntry& entry = context.state.account_features.by_user[context.user];
  entry.avatar = std::string(photo);
  ++entry.avatar_version;
  return {204, ""};
}

HttpResponse people_with_photo_versions(const RouteContext& context) {
  const ServiceState& state = context.state;
  // Collects the people from devices, accounts and kept features. The set drops duplicates, so a
  // person with three devices is listed once, and it puts the ids in a stable order.
  std::set<std::string, std::less<>> users;
  for (const auto& [id, device] : state.devices) users.insert(device.user);
  for (const auto& [user, account] : state.accounts) users.insert(user);
  for (const auto& [user, entry] : state.account_features.by_user) users.insert(user);
  json::Value::Array people;
  for (const std::string& user : users) {
    json::Value::Object person{{"userId", user}};
    const auto features = state.account_features.by_user.find(user);
    // The version is given only while a photo is stored. After a deletion the entry still has its
    // number, but the person is listed without "avatar".
    if (features != state.account_features.by_user.end() && features->second.avatar) {
      person.emplace("avatar", features->second.avatar_version);
    }
    people.emplace_back(std::move(person));
  }
  return object_answer(200, {{"people", std::move(people)}});
}

// The user id arrives as a path segment, so it is decoded before the lookup; one that can't be
// decoded is answered as not found.
HttpResponse stored_avatar_picture(const RouteContext& context, std::string_view user_segment) {
  const auto user = percent_decoded(user_segment);
  if (!user) return not_found();
  const auto found = context.state.account_features.by_user.find(*user);
  if (found == context.state.account_features.by_user.end() || !found->second.avatar) {
    return feature_message_answer(404, "no photo");
  }
  return {200, *found->second.avatar};
}

// Matches the query as a substring of the title, with both sides lowered: "CAT" finds "Happy Cat".
// A missing or empty query lists the whole catalogue.
HttpResponse catalogue_gif_search(const HttpRequest& request) {
  const std::string query = lower_ascii_title(query_value(request.path, "q").value_or(""));
  json::Value::Array gifs;
  for (const CatalogueGif& gif : gif_catalogue()) {
    if (!query.empty() && lower_ascii_title(gif.title).find(query) == std::string::npos) continue;
    gifs.emplace_back(json::Value::Object{{"id", std::string(gif.id)},
                                          {"url", catalogue_url(gif)},
                                          {"width", kCatalogueGifSize},
                                          {"height", kCatalogueGifSize},
                                          {"title", std::string(gif.title)}});
  }
  return object_answer(200, {{"gifs", std::move(gifs)}});
}

// The "u" parameter is only compared with the catalogue's own addresses and must equal one of them
// exactly. It is never fetched.
HttpResponse catalogue_gif_media(const HttpRequest& request) {
  const std::string url = query_value(request.path, "u").value_or("");
  for (const CatalogueGif& gif : gif_catalogue()) {
    if (catalogue_url(gif) == url) return {200, catalogue_gif_file(gif)};
  }
  return feature_message_answer(404, "not a GIF of this service");
}

}  // namespace

// Nullopt means that the path is none of these, which leaves the caller free to try other routes;
// a known path with the wrong method gets an answer of its own. The empty check comes first
// because every later test reads parts[0]. The "me" handlers check their methods themselves.
std::optional<HttpResponse> route_account_features(const RouteContext& context, const HttpRequest& request,
                                                   const std::vector<std::string_view>& parts) {
  if (parts.empty()) return std::nullopt;
  if (parts[0] == "me" && parts.size() == 2 && parts[1] == "prefs") return own_prefs_request(context, request);
  if (parts[0] == "me" && parts.size() == 2 && parts[1] == "flags")
    return follow_up_flags_request(context, request, false);
  if (parts[0] == "me" && parts.size() == 3 && parts[1] == "flags" && parts[2] == "clear") {
    return follow_up_flags_request(context, request, true);
  }
  if (parts[0] == "me" && parts.size() == 2 && parts[1] == "avatar") return own_avatar_request(context, request);
  if (parts[0] == "people" && parts.size() == 1) {
    return request.method == "GET" ? people_with_photo_versions(context) : wrong_method();
  }
  if (parts[0] == "avatars" && parts.size() == 2) {
    return request.method == "GET" ? stored_avatar_picture(context, parts[1]) : wrong_method();
  }
  if (parts[0] == "gifs" && parts.size() == 1)
    return request.method == "GET" ? catalogue_gif_search(request) : wrong_method();
  if (parts[0] == "gifs" && parts.size() == 2 && parts[1] == "media") {
    return request.method == "GET" ? catalogue_gif_media(request) : wrong_method();
  }
  return std::nullopt;
}

}  // namespace corvane::devservice
