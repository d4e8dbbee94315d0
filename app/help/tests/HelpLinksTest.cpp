/*
 * Checks what the help pages do with addresses found in an article: which links open another
 * article, scroll, go to an outside program or do nothing, and which images may be fetched. Each
 * decision is made against a `HelpSite`, the service's host and port, which also serves as the
 * base for relative addresses. The tables give the address as written and the exact target
 * expected, so they also fix how addresses are normalised.
 */
#include <gtest/gtest.h>

#include "app/help/HelpLinks.h"

namespace corvane::app::help {
namespace {

using Kind = LinkDecision::Kind;

// The host is lower-cased, an explicit port is kept and the API path is dropped. A root that is
// not https gives no site at all.
TEST(HelpSite, FromTheApiRootsHostAndPort) {
  auto site = HelpSite::fromApiRoot("https://Chat.Corvane.com/api");
  ASSERT_TRUE(site);
  EXPECT_EQ(site->webRoot(), "https://chat.corvane.com/");
  auto local = HelpSite::fromApiRoot("https://127.0.0.1:8443/api");
  ASSERT_TRUE(local);
  EXPECT_EQ(local->webRoot(), "https://127.0.0.1:8443/");
  EXPECT_FALSE(HelpSite::fromApiRoot("http://chat.corvane.com/api"));
  EXPECT_FALSE(HelpSite::fromApiRoot("not a url"));
}

TEST(HelpLinks, DecidesWhereEachLinkGoes) {
  // A port of -1 stands for none given, so the case with :444 below is a different host and opens
  // outside.
  const HelpSite site{"help.example", -1};
  struct Case {
    std::string href;
    Kind kind;
    std::string target;
  };
  // An address is resolved and unescaped before its path is compared: "/help/kb/../kb/up" is an
  // article, "/help/kb/../other" is not. The target is the last segment only, so
  // "billing/invoices" gives "invoices", and a query, fragment or closing slash is dropped. With
  // nothing after "/help/kb/" there is no article to name, so the link opens outside. Schemes are
  // compared without regard to case or a leading space, and an ignored link has an empty target.
  const Case cases[] = {
      {"https://help.example/help/kb/reset-password", Kind::openArticle, "reset-password"},
      {"http://help.example/help/kb/reset-password", Kind::openArticle, "reset-password"},
      {"https://help.example/help/kb/reset-password?x=1#top", Kind::openArticle, "reset-password"},
      {"https://help.example/help/kb/reset-password/", Kind::openArticle, "reset-password"},
      {"https://HELP.example/help/kb/billing/invoices", Kind::openArticle, "invoices"},
      {"/help/kb/caf%C3%A9", Kind::openArticle, "caf\xC3\xA9"},
      {"help/kb/relative", Kind::openArticle, "relative"},
      {"/help/%6Bb/decoded", Kind::openArticle, "decoded"},
      {"/help/kb/../kb/up", Kind::openArticle, "up"},
      {"#section-2", Kind::scrollTo, "section-2"},
      {"#a%20b", Kind::scrollTo, "a b"},
      {"https://help.example/help/", Kind::openExternal, "https://help.example/help/"},
      {"https://help.example/help/kb/", Kind::openExternal, "https://help.example/help/kb/"},
      {"/help/kb/../other", Kind::openExternal, "https://help.example/help/other"},
      {"https://sub.help.example/help/kb/x", Kind::openExternal, "https://sub.help.example/help/kb/x"},
      {"https://help.example:444/help/kb/x", Kind::openExternal, "https://help.example:444/help/kb/x"},
      {"https://other.example/page", Kind::openExternal, "https://other.example/page"},
      {"mailto:support@corvane.com", Kind::openExternal, "mailto:support@corvane.com"},
      {"javascript:alert(1)", Kind::ignore, ""},
      {" JavaScript:alert(1)", Kind::ignore, ""},
      {"file:///etc/passwd", Kind::ignore, ""},
      {"data:text/html,hi", Kind::ignore, ""},
      {"com.corvane.chat:/auth/callback", Kind::ignore, ""},
      {"ftp://help.example/x", Kind::ignore, ""},
      {"https://", Kind::ignore, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const LinkDecision decision = decideLink(cases[i].href, site);
    EXPECT_EQ(decision.kind, cases[i].kind) << "case " << i << ": " << cases[i].href;
    EXPECT_EQ(decision.target, cases[i].target) << "case " << i << ": " << cases[i].href;
  }
}

// A mail link reaches the mail program with its recipients, subject, body and cc only.
TEST(HelpLinks, MailLinksKeepOnlyRecipientsSubjectBodyAndCopies) {
  const HelpSite site{"help.example", -1};
  // Field names are compared unescaped and without regard to case, then written in lower case:
  // "%61ttach" is dropped as "attach", and "SUBJECT" becomes "subject". Values keep their escapes,
  // because unescaping "a%26attach%3D%2Fetc" would turn part of the body into a field of its own.
  // A field without "=" gets an empty value, and a `to` field is dropped while the recipients
  // before the "?" stay.
  const std::pair<std::string, std::string> cases[] = {
      {"mailto:support@corvane.com?subject=Help%20me&body=Hi", "mailto:support@corvane.com?subject=Help%20me&body=Hi"},
      {"mailto:a@b.c?attach=/home/me/.ssh/id_ed25519&subject=x", "mailto:a@b.c?subject=x"},
      {"mailto:a@b.c?Attachment=file:///etc/passwd&BCC=eve@x.y&cc=c@d.e", "mailto:a@b.c?cc=c@d.e"},
      {"mailto:a@b.c,d@e.f?to=eve@x.y&X-Header=1&In-Reply-To=z", "mailto:a@b.c,d@e.f"},
      {"mailto:a@b.c?SUBJECT=Up&body=a%26attach%3D%2Fetc", "mailto:a@b.c?subject=Up&body=a%26attach%3D%2Fetc"},
      {"mailto:a@b.c?%61ttach=/x&subject", "mailto:a@b.c?subject="},
      {"mailto:a@b.c#attach=/x", "mailto:a@b.c"},
  };
  for (const auto& [href, target] : cases) {
    const LinkDecision decision = decideLink(href, site);
    // Losing fields does not make a link ignored; it still opens with what is left.
    EXPECT_EQ(decision.kind, Kind::openExternal) << href;
    EXPECT_EQ(decision.target, target) << href;
  }
}

TEST(HelpLinks, PortIsPartOfTheServiceHost) {
  // A relative link takes over the site's port and so stays inside. The same host without a port
  // means 443 for https, not 8443, so that link opens outside.
  const HelpSite site{"127.0.0.1", 8443};
  EXPECT_EQ(decideLink("/help/kb/x", site).kind, Kind::openArticle);
  EXPECT_EQ(decideLink("https://127.0.0.1:8443/help/kb/x", site).kind, Kind::openArticle);
  EXPECT_EQ(decideLink("https://127.0.0.1/help/kb/x", site).kind, Kind::openExternal);
}

// Stricter than links: plain http on the service's host may open an article but is refused for an
// image, and another host is refused instead of opened outside. An empty source must give nothing,
// although resolving it against the site would yield the site's own address.
TEST(HelpLinks, ImagesOnlyOverHttpsFromTheServiceHost) {
  const HelpSite site{"help.example", -1};
  EXPECT_EQ(fetchableImageURL("/help/kb/media/a.png", site), "https://help.example/help/kb/media/a.png");
  EXPECT_EQ(fetchableImageURL("https://help.example/x.png", site), "https://help.example/x.png");
  EXPECT_FALSE(fetchableImageURL("http://help.example/x.png", site));
  EXPECT_FALSE(fetchableImageURL("https://other.example/x.png", site));
  EXPECT_FALSE(fetchableImageURL("file:///etc/hosts", site));
  EXPECT_FALSE(fetchableImageURL("data:image/png;base64,AAAA", site));
  EXPECT_FALSE(fetchableImageURL("", site));
}

}  // namespace
}  // namespace corvane::app::help
