// The application endpoints of a person's own settings: preferences, follow-up flags, profile
// photos and the people directory, and the GIF catalogue.
#include <gtest/gtest.h>

#include <string>

#include "devservice/logic/chat_service.h"
#include "devservice/logic/utc_text.h"
#include "json/read.h"
#include "json/write.h"
#include "service_fixture.h"
#include "service_helpers.h"

namespace corvane::devservice::testing {
namespace {

// Members are initialised in declaration order, so alice registers before bob. The people lists
// below expect exactly these two.
class AccountFeaturesTest : public ServiceTest {
 protected:
  ClientDevice alice_ = register_device(service(), "alice");
  ClientDevice bob_ = register_device(service(), "bob");
};

TEST_F(AccountFeaturesTest, PreferencesAreKeptPerPersonAsLastStored) {
  EXPECT_EQ(call(alice_, "GET", "/me/prefs"), (HttpResponse{200, "{}"}));
  const std::string document = R"({"notify":{"level":"mentions"},"rooms":{},"folders":[]})";
  EXPECT_EQ(call(alice_, "PUT", "/me/prefs", document).status, 204);
  EXPECT_EQ(call(alice_, "GET", "/me/prefs").body, document);
  EXPECT_EQ(call(bob_, "GET", "/me/prefs").body, "{}");
  // The wrong JSON type, text that is not JSON and an empty body are each refused, and the read
  // after the loop shows that a refused PUT leaves the stored document as it was.
  for (const char* bad : {"[]", "not json", ""}) {
    EXPECT_EQ(call(alice_, "PUT", "/me/prefs", bad).status, 400) << bad;
  }
  EXPECT_EQ(call(alice_, "GET", "/me/prefs").body, document);
}

TEST_F(AccountFeaturesTest, FlagsGoFirstWithTheServicesTimeAndAreClearedByPairOrRoom) {
  const std::string first = utc_text(now());
  // A null msgId flags the room itself, and the answer leaves the key out instead of returning
  // null.
  EXPECT_EQ(call(alice_, "PUT", "/me/flags", R"({"room":"r1","msgId":null})").body,
            R"({"flags":[{"at":")" + first + R"(","room":"r1"}]})");
  // The clock moves by 1000 ms before each new stamp, so the three times differ and a flag that
  // kept its old time would show. The later PUT without msgId must match the flag stored with a
  // null one: the list then holds two flags, not three.
  test_.clock().advance_clock(1000);
  const std::string second = utc_text(now());
  call(alice_, "PUT", "/me/flags", R"({"room":"r1","msgId":"m1"})");
  test_.clock().advance_clock(1000);
  const std::string third = utc_text(now());
  // Putting an existing pair again moves it to the front with a new time.
  EXPECT_EQ(call(alice_, "PUT", "/me/flags", R"({"room":"r1"})").body,
            R"({"flags":[{"at":")" + third + R"(","room":"r1"},{"at":")" + second + R"(","msgId":"m1","room":"r1"}]})");
  // The clock stands still here, so r2 gets the same time as the r1 flag. Its place in front
  // therefore comes from being put last, not from a later time.
  call(alice_, "PUT", "/me/flags", R"({"room":"r2"})");
  EXPECT_EQ(call(bob_, "GET", "/me/flags").body, R"({"flags":[]})");

  // Clearing a pair removes only that message's flag; the flag on room r1 itself stays.
  EXPECT_EQ(call(alice_, "POST", "/me/flags/clear", R"({"room":"r1","msgId":"m1"})").body,
            R"({"flags":[{"at":")" + third + R"(","room":"r2"},{"at":")" + third + R"(","room":"r1"}]})");
  // Gives r1 two flags again, its own and m2's, so that "all" has more than the named pair to
  // remove. Only r2 is left.
  call(alice_, "PUT", "/me/flags", R"({"room":"r1","msgId":"m2"})");
  EXPECT_EQ(call(alice_, "POST", "/me/flags/clear", R"({"room":"r1","msgId":null,"all":true})").body,
            R"({"flags":[{"at":")" + third + R"(","room":"r2"}]})");
  EXPECT_EQ(call(alice_, "GET", "/me/flags").body, R"({"flags":[{"at":")" + third + R"(","room":"r2"}]})");

  // In order: no room, an empty room, a msgId that is a number, a body that is not an object, and
  // an "all" that is not a boolean.
  for (const char* bad :
       {R"({"msgId":"m1"})", R"({"room":""})", R"({"room":"r1","msgId":3})", "[]", R"({"room":"r1","all":"yes"})"}) {
    EXPECT_EQ(call(alice_, "POST", "/me/flags/clear", bad).status, 400) << bad;
  }
  EXPECT_EQ(call(alice_, "POST", "/me/flags", R"({"room":"r1"})").status, 405);
}

TEST_F(AccountFeaturesTest, AProfilePhotoRaisesTheVersionInPeopleAndIsServedUntilRemoved) {
  EXPECT_EQ(call(alice_, "GET", "/people").body, R"({"people":[{"userId":"alice"},{"userId":"bob"}]})");
  // FF D8 FF is how a JPEG starts. The escape \xE0 ends at "p" because that is not a hex digit; a
  // word starting with a to f would be read as part of the escape.
  const std::string jpeg = "\xFF\xD8\xFF\xE0photo";
  EXPECT_EQ(call(alice_, "PUT", "/me/avatar", jpeg).status, 204);
  EXPECT_EQ(call(bob_, "GET", "/people").body, R"({"people":[{"avatar":1,"userId":"alice"},{"userId":"bob"}]})");
  EXPECT_EQ(call(bob_, "GET", "/avatars/alice?v=1"), (HttpResponse{200, jpeg}));
  EXPECT_EQ(call(alice_, "PUT", "/me/avatar", jpeg + "2").status, 204);
  EXPECT_NE(call(bob_, "GET", "/people").body.find(R"("avatar":2)"), std::string::npos);

  // Neither refused upload may touch the stored photo: the first has a GIF header, the second
  // starts like a JPEG but is 5 MiB plus 3 bytes long. Version 2 is still served afterwards.
  EXPECT_EQ(call(alice_, "PUT", "/me/avatar", "GIF89a").status, 415);
  EXPECT_EQ(call(alice_, "PUT", "/me/avatar", "\xFF\xD8\xFF" + std::string(5 * 1024 * 1024, 'x')).status, 413);
  EXPECT_EQ(call(bob_, "GET", "/avatars/alice?v=2").body, jpeg + "2");

  EXPECT_EQ(call(alice_, "DELETE", "/me/avatar").status, 204);
  // A second removal finds nothing and answers 404, and the directory entry loses its "avatar" key
  // rather than showing 0.
  EXPECT_EQ(call(alice_, "DELETE", "/me/avatar"), (HttpResponse{404, R"({"message":"no photo"})"}));
  EXPECT_EQ(call(bob_, "GET", "/avatars/alice?v=2").status, 404);
  EXPECT_EQ(call(bob_, "GET", "/avatars/no%2Fbody?v=1").status, 404);
  EXPECT_EQ(call(bob_, "GET", "/people").body, R"({"people":[{"userId":"alice"},{"userId":"bob"}]})");
}

TEST_F(AccountFeaturesTest, TheGifCatalogueIsSearchedByTitleAndServesOnlyItsOwnAddresses) {
  const json::Value all = parsed(call(alice_, "GET", "/gifs?q=").body);
  // Stops the test here if the list is missing, since the next line dereferences both pointers.
  ASSERT_TRUE(all.find("gifs") && all.find("gifs")->as_array());
  const auto& everything = *all.find("gifs")->as_array();
  EXPECT_GE(everything.size(), 3u);

  // A query in capitals must find exactly one entry; the size assertion also guards the front()
  // call below.
  const json::Value cats = parsed(call(alice_, "GET", "/gifs?q=CAT").body);
  ASSERT_EQ(cats.find("gifs")->as_array()->size(), 1u);
  const json::Value& cat = cats.find("gifs")->as_array()->front();
  const std::string url = text_at(cat, "url");
  EXPECT_TRUE(url.starts_with("https://")) << url;
  EXPECT_EQ(parsed(call(alice_, "GET", "/gifs?q=nothing%20like%20this").body).find("gifs")->as_array()->size(), 0u);

  std::string encoded;
  for (const char c : url) {
    if (c == ':' || c == '/') {
      encoded += c == ':' ? "%3A" : "%2F";
    } else {
      encoded += c;
    }
  }
  const HttpResponse media = call(alice_, "GET", "/gifs/media?u=" + encoded);
  EXPECT_EQ(media.status, 200);
  EXPECT_TRUE(media.body.starts_with("GIF89a"));
  // A well-formed address from outside the catalogue gets the same 404 as a request without "u".
  EXPECT_EQ(call(alice_, "GET", "/gifs/media?u=https%3A%2F%2Fexample.com%2Fx.gif").status, 404);
  EXPECT_EQ(call(alice_, "GET", "/gifs/media").status, 404);
}

}  // namespace
}  // namespace corvane::devservice::testing
