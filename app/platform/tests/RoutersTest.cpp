/*
 * Checks how a notification payload or a link is turned into a destination. Both routers are built
 * from an ordered list of a key and a function: the notification router picks by the exact text of
 * the payload's "type", the link router by the first prefix that fits the path. The chosen
 * function has the last word, so its empty answer ends the search. Destinations are plain strings
 * here, which lets a table of cases show both the route taken and the input it received.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/platform/DeepLinkRouter.h"
#include "app/platform/NotificationRouter.h"

namespace corvane::app::platform {
namespace {

using kit::JSONValue;

// Each route names itself and what it was given, so a case shows which route answered.
NotificationRouter<std::string> notificationRouter(std::vector<FlatPayload>& seen) {
  // The message route keeps a reference to seen, so the vector must outlive the router. A payload
  // without a room gives "room:?" instead of throwing from at().
  return NotificationRouter<std::string>({
      {"message", [&seen](const FlatPayload& flat) -> std::optional<std::string> {
         seen.push_back(flat);
         return "room:" + (flat.contains("room") ? flat.at("room") : std::string("?"));
       }},
      {"3", [](const FlatPayload&) -> std::optional<std::string> { return "three"; }},
      {"quiet", [](const FlatPayload&) -> std::optional<std::string> { return std::nullopt; }},
  });
}

// The type is looked up after flattening, so the number 3 finds the route named "3". A missing
// type, an unknown one and a route that declines give the same empty result.
TEST(NotificationRouter, RoutesByTheTypeOfTheFlattenedPayload) {
  struct Case {
    JSONValue::Object payload;
    std::optional<std::string> destination;
  };
  const Case cases[] = {
      {{{"type", "message"}, {"room", "r1"}}, "room:r1"},
      {{{"room", "r1"}}, std::nullopt},                        // no type
      {{{"type", "unknown"}, {"room", "r1"}}, std::nullopt},   // no such route
      {{{"type", "Message"}, {"room", "r1"}}, std::nullopt},   // names compare exactly
      {{{"type", 3}}, "three"},                                // a number by its text
      {{{"type", "quiet"}}, std::nullopt},                     // the route's own none
      {{{"type", JSONValue::Null{}}}, std::nullopt},           // "null" names no route
      {{}, std::nullopt},
  };
  std::vector<FlatPayload> seen;
  const auto router = notificationRouter(seen);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // The index in the message is what identifies a failing row, as the payloads carry no name.
    EXPECT_EQ(router.route(cases[i].payload), cases[i].destination) << "case " << i;
  }
}

TEST(NotificationRouter, TheRouteGetsEveryMemberAsText) {
  std::vector<FlatPayload> seen;
  const auto router = notificationRouter(seen);
  // One member of each JSON kind. Numbers, booleans and null become their JSON text, and objects
  // and arrays become compact JSON. Strings come without quotes, so count 3 and text "3" look
  // alike to a route.
  const JSONValue::Object payload{{"type", "message"},
                                  {"room", "r1"},
                                  {"count", 3},
                                  {"ratio", 1.5},
                                  {"loud", true},
                                  {"gone", JSONValue::Null{}},
                                  {"nested", JSONValue::Object{{"a", 1}}},
                                  {"list", JSONValue::Array{"x", 2}},
                                  {"text", "3"}};
  // An ASSERT, since seen[0] below exists only if the message route ran.
  ASSERT_EQ(router.route(payload), "room:r1");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (FlatPayload{{"type", "message"},
                                  {"room", "r1"},
                                  {"count", "3"},
                                  {"ratio", "1.5"},
                                  {"loud", "true"},
                                  {"gone", "null"},
                                  {"nested", R"({"a":1})"},
                                  {"list", R"(["x",2])"},
                                  {"text", "3"}}));
}

TEST(DeepLinkRouter, RoutesLinksOnItsOwnHostByTheFirstMatchingPrefix) {
  // The order of the list matters. "/r" stands before "/room/" and takes its links, and "/nothing"
  // does the same to "/nothing-else", so those two later routes show up only if the search goes on
  // too far. The empty prefix fits any path and must come last, or it would hide the rest.
  const DeepLinkRouter<std::string> router(
      "chat.corvane.com",
      {
          {"/r", [](const std::string& link) -> std::optional<std::string> { return "short " + link; }},
          {"/room/", [](const std::string& link) -> std::optional<std::string> { return "room " + link; }},
          {"/nothing", [](const std::string&) -> std::optional<std::string> { return std::nullopt; }},
          {"/nothing-else", [](const std::string&) -> std::optional<std::string> { return "never"; }},
          {"", [](const std::string& link) -> std::optional<std::string> { return "any " + link; }},
      });
  struct Case {
    std::string link;
    std::optional<std::string> destination;
  };
  // The host is compared whole, so a longer host that merely begins with the right one is refused.
  // The path is matched as written: "/%72oom" does not begin with "/r", though it would once
  // decoded, and so it falls to the empty prefix.
  const Case cases[] = {
      // The shorter prefix listed first takes every longer path; make gets the whole link.
      {"https://chat.corvane.com/room/abc?x=1#y", "short https://chat.corvane.com/room/abc?x=1#y"},
      {"https://chat.corvane.com/help", "any https://chat.corvane.com/help"},
      {"https://chat.corvane.com", "any https://chat.corvane.com"},    // the empty path
      {"https://chat.corvane.com?q=1", "any https://chat.corvane.com?q=1"},
      {"https://chat.corvane.com/nothing-else", std::nullopt},         // the first match's none stands
      {"https://chat.corvane.com/%72oom", "any https://chat.corvane.com/%72oom"},  // encoded form as written
      // User information and a port are not part of the host.
      {"https://ada:pw@chat.corvane.com/r1", "short https://ada:pw@chat.corvane.com/r1"},
      {"https://chat.corvane.com:8443/r1", "short https://chat.corvane.com:8443/r1"},
      // Scheme and host compare exactly.
      {"http://chat.corvane.com/r1", std::nullopt},
      {"HTTPS://chat.corvane.com/r1", std::nullopt},
      {"https://CHAT.corvane.com/r1", std::nullopt},
      {"https://other.example/r1", std::nullopt},
      {"https://chat.corvane.com.evil.example/r1", std::nullopt},
      {"https:chat.corvane.com/r1", std::nullopt},                     // no host
      {"chat.corvane.com/r1", std::nullopt},                           // no scheme
      {"https://chat.corvane.com/a b", std::nullopt},                  // not a URL
      {"", std::nullopt},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(router.route(cases[i].link), cases[i].destination) << "case " << i << ": " << cases[i].link;
  }
}

}  // namespace
}  // namespace corvane::app::platform
