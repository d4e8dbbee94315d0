// The GIF search and the GIF media over the session parts alone, without a model: the trimmed and
// encoded query, the bound on the results, the failures that keep their kind, and that only an
// https address is fetched, as one encoded query value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/model/features/Gifs.h"
#include "app/model/tests/FeatureStand.h"

namespace corvane::app::model::testing {
namespace {

std::string gifJson(int at) {
  return R"({"id":"g)" + std::to_string(at) + R"(","url":"https://media.test/)" + std::to_string(at) +
         R"(.gif","width":200,"height":100})";
}

// A comma goes before every entry but the first, so a count of 0 still gives a valid, empty list.
std::string searchAnswer(int count) {
  std::string text = R"({"gifs":[)";
  for (int at = 0; at < count; ++at) text += (at ? "," : "") + gifJson(at);
  return text + "]}";
}

struct GifsBench : FeatureStand {
  Gifs gifs{parts.access()};
};

TEST(Gifs, TheQueryIsTrimmedOfSpacesAndTabsOnlyAndEncodedAsOneValue) {
  struct Case {
    const char* query;
    const char* asked;
  };
  // Trimming comes first, then percent-encoding of the UTF-8 bytes. The characters that would
  // split or change a query (&, =, +, /) become part of the value. Line breaks are kept and sent
  // as %0A, while the no-break space U+00A0 and the wide space U+3000 are trimmed like a plain
  // space. The é inside is two bytes, so it goes as %C3%A9. A blank query is still sent, with an
  // empty value.
  const Case cases[] = {
      {" \tcats\t ", "GET /gifs?q=cats"},
      {"a&b=c+d/e", "GET /gifs?q=a%26b%3Dc%2Bd%2Fe"},
      {"two words", "GET /gifs?q=two%20words"},
      {"\ncats\n", "GET /gifs?q=%0Acats%0A"},
      {"\u00a0caf\u00e9\u3000", "GET /gifs?q=caf%C3%A9"},
      {"  ", "GET /gifs?q="},
      {"  cats & dogs+1 ", "GET /gifs?q=cats%20%26%20dogs%2B1"},
      {"\tq=1\t", "GET /gifs?q=q%3D1"},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.query);
    GifsBench bench;
    // The route is keyed by the exact request line, so a query encoded in another way would not
    // get this answer.
    bench.service.http->routes.insert_or_assign(item.asked, ScriptedHttp::answer(200, searchAnswer(1)));
    const auto found = started(bench.main, bench.gifs.search(item.query));
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(bench.service.http->requests, std::vector<std::string>{item.asked});
    ASSERT_TRUE(found->value());
    EXPECT_EQ(found->value()->size(), 1u);
  }
}

TEST(Gifs, AtMostTheBoundOfResultsAreKeptInTheServicesOrder) {
  GifsBench bench;
  // The counts step by one from 49 to 51 and then jump to 400. The expected size is the smaller of
  // the count and `kMaxGifResults`, so the test follows the constant if it changes.
  for (const int count : {49, 50, 51, 400}) {
    SCOPED_TRACE(count);
    // Replaces the route of the pass before, since the bench is shared by the loop.
    bench.service.http->routes.insert_or_assign("GET /gifs?q=cats", ScriptedHttp::answer(200, searchAnswer(count)));
    const auto found = started(bench.main, bench.gifs.search("cats"));
    ASSERT_TRUE(found->has_value() && found->value());
    const std::vector<GifRef>& gifs = *found->value();
    ASSERT_EQ(gifs.size(), std::min(static_cast<std::size_t>(count), kMaxGifResults));
    EXPECT_EQ(gifs.front().id, "g0");
    // The results are cut at the end and not thinned out: 49 results run from g0 to g48, and a cut
    // list ends at the bound less one.
    EXPECT_EQ(gifs.back().id, "g" + std::to_string(gifs.size() - 1));
    EXPECT_EQ(gifs.front().url, "https://media.test/0.gif");
  }

  bench.service.http->routes.insert_or_assign(
      "GET /gifs?q=cat", ScriptedHttp::answer(200, R"({"gifs":[{"id":"g1","url":"https://gifs.test/1.gif","width":10,)"
                                                   R"("height":8,"title":"Cat"}]})"));
  const auto titled = started(bench.main, bench.gifs.search("cat"));
  ASSERT_TRUE(titled->has_value() && titled->value());
  EXPECT_EQ(*titled->value(), (std::vector<GifRef>{GifRef{"g1", "https://gifs.test/1.gif", 10, 8, "Cat"}}));

  // A null list and a missing one both mean no results here. That differs from a list of the wrong
  // type, which fails the search.
  for (const char* listless : {R"({"gifs":null})", "{}"}) {
    SCOPED_TRACE(listless);
    bench.service.http->routes.insert_or_assign("GET /gifs?q=none", ScriptedHttp::answer(200, listless));
    const auto none = started(bench.main, bench.gifs.search("none"));
    ASSERT_TRUE(none->has_value() && none->value());
    EXPECT_TRUE(none->value()->empty());
  }
}

TEST(Gifs, AFailedSearchKeepsItsKindAndNeverReadsAsNoResults) {
  struct Case {
    const char* what;
    int status;
    const char* body;
    Failure::Kind kind;
  };
  // An error status is `refused` whatever its body says. A 200 is `decoding` when it can't be
  // read: an entry without its address and sizes, a page of HTML, or a number in place of the
  // list. The person must be able to tell these from a search that found nothing.
  const Case cases[] = {
      {"a 5xx answer", 503, R"({"error":"unavailable"})", Failure::Kind::refused},
      {"a refusal", 400, R"({"error":"bad query"})", Failure::Kind::refused},
      {"an unreadable answer", 200, R"({"gifs":[{"id":"g"}]})", Failure::Kind::decoding},
      {"not json", 200, "<html>", Failure::Kind::decoding},
      {"a list that is no list", 200, R"({"gifs":3})", Failure::Kind::decoding},
  };
  for (const Case& item : cases) {
    SCOPED_TRACE(item.what);
    GifsBench bench;
    bench.service.http->routes.insert_or_assign("GET /gifs?q=cats", ScriptedHttp::answer(item.status, item.body));
    const auto found = started(bench.main, bench.gifs.search("cats"));
    ASSERT_TRUE(found->has_value());
    ASSERT_FALSE(found->value());
    EXPECT_EQ(found->value().error().kind, item.kind);
    EXPECT_FALSE(found->value().error().message.empty()) << "the picker says it in words";
    EXPECT_FALSE(bench.parts.banner()) << "the picker shows it";
  }
}

TEST(Gifs, ASearchWithoutAServiceOrAnsweredAfterItsSessionFails) {
  GifsBench alone;
  // Taken away after `gifs` was built, so the feature has to look for the transport when it is
  // asked and not keep the one it started with.
  alone.parts.transport.reset();
  const auto unsent = started(alone.main, alone.gifs.search("cats"));
  ASSERT_TRUE(unsent->has_value() && !unsent->value());
  EXPECT_TRUE(alone.service.http->requests.empty());

  GifsBench bench;
  // Held so that the session can end between the request and its answer.
  bench.service.http->held = true;
  bench.service.http->routes.insert_or_assign("GET /gifs?q=cats", ScriptedHttp::answer(200, searchAnswer(2)));
  const auto found = started(bench.main, bench.gifs.search("cats"));
  EXPECT_FALSE(found->has_value());
  // The request has gone out by now; its two results belong to the session this ends, and are
  // dropped.
  bench.parts.begin();
  bench.service.http->releaseAll();
  bench.main.drain();
  ASSERT_TRUE(found->has_value() && !found->value());
  EXPECT_EQ(found->value().error().kind, Failure::Kind::cancelled);
}

TEST(Gifs, OnlyAnHttpsAddressIsFetchedAsOneEncodedValue) {
  GifsBench bench;
  // The address has a query of its own. Its ?, = and & are encoded so that "y=2" stays inside the
  // value of `u` and does not become a second parameter of the request.
  const std::string asked = "GET /gifs/media?u=https%3A%2F%2Fmedia.test%2Fa.gif%3Fx%3D1%26y%3D2";
  bench.service.http->routes.insert_or_assign(asked, ScriptedHttp::answer(200, "GIF89a"));
  const auto data = started(bench.main, bench.gifs.data("https://media.test/a.gif?x=1&y=2"));
  ASSERT_TRUE(data->has_value() && data->value());
  // The body comes back as raw bytes, unchanged.
  EXPECT_EQ(*data->value(), (kit::Bytes{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_EQ(bench.service.http->requests, std::vector<std::string>{asked});

  // The scheme is read without case; the whole address goes as it came.
  bench.service.http->routes.insert_or_assign("GET /gifs/media?u=HTTPS%3A%2F%2Fgifs.test%2Fa%20b.gif%3Fx%3D1",
                                              ScriptedHttp::answer(200, "GIF89a"));
  const auto upper = started(bench.main, bench.gifs.data("HTTPS://gifs.test/a b.gif?x=1"));
  ASSERT_TRUE(upper->has_value() && upper->value());
  EXPECT_EQ(*upper->value(), (kit::Bytes{'G', 'I', 'F', '8', '9', 'a'}));
  EXPECT_EQ(bench.service.http->requests.size(), 2u);

  // Other schemes, addresses without one, and near misses: "https" with nothing after it, a
  // leading space, which is not trimmed here, and schemes that merely begin with the same letters.
  // A check on the first five characters alone would let the last two through.
  for (const std::string url :
       {"http://media.test/a.gif", "file:///etc/passwd", "ftp://gifs.test/1.gif", "javascript:alert(1)",
        "media.test/a.gif", "no scheme", "", "https", " https://media.test/a.gif", "httpsx://a", "https-like://x"}) {
    SCOPED_TRACE(url);
    const auto refused = started(bench.main, bench.gifs.data(url));
    ASSERT_TRUE(refused->has_value());
    // The first star goes through the shared pointer, the second through the optional that says
    // the task ended. What is left is the answer itself: none, without a reason.
    EXPECT_EQ(**refused, std::nullopt);
  }
  // Still the two fetches from above, so the refused addresses were turned away before a request
  // was made.
  EXPECT_EQ(bench.service.http->requests.size(), 2u);
}

TEST(Gifs, MediaThatFailsOrIsAskedWithoutAServiceIsNone) {
  // 204 and 201 are successes in HTTP, yet they give no media here, even with a body. The 200 in
  // the test above does.
  for (const int status : {404, 500, 204, 201}) {
    SCOPED_TRACE(status);
    GifsBench bench;
    bench.service.http->routes.insert_or_assign("GET /gifs/media?u=https%3A%2F%2Fm.test%2Fa.gif",
                                                ScriptedHttp::answer(status, "body"));
    const auto data = started(bench.main, bench.gifs.data("https://m.test/a.gif"));
    ASSERT_TRUE(data->has_value());
    EXPECT_EQ(**data, std::nullopt);
    EXPECT_FALSE(bench.parts.banner());
  }
  GifsBench alone;
  // The same answer as for a failed fetch: whoever draws the picture has one case to handle, not
  // two.
  alone.parts.transport.reset();
  const auto data = started(alone.main, alone.gifs.data("https://m.test/a.gif"));
  ASSERT_TRUE(data->has_value());
  EXPECT_EQ(**data, std::nullopt);
}

}  // namespace
}  // namespace corvane::app::model::testing
