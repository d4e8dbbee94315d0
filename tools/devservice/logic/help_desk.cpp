/*
 * Answers help-desk calls from memory: fixed articles to read or search, and support requests that
 * people open, follow and change. handle splits the path from the query, picks the route and
 * checks who may see a request before thread or change gets it. create puts a request in tickets_
 * and its id in order_, which tickets walks to list the newest first. support_answer comes in
 * beside handle and is the one way a request becomes closed, after which change refuses it. Ids
 * come from two counters, so the same calls in the same order give the same ids.
 */
#include "devservice/logic/help_desk.h"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "devservice/logic/utc_text.h"

namespace corvane::devservice {

namespace {

using HelpJson = nlohmann::json;

HttpResponse help_json(std::uint16_t status, const HelpJson& body) { return {status, body.dump()}; }
HttpResponse help_refusal(std::uint16_t status, std::string_view message) {
  return help_json(status, HelpJson{{"message", std::string(message)}});
}

// The value of one hex digit in either case, or -1, which help_decoded takes as a broken escape.
int help_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoded text; nothing for a broken escape.
std::optional<std::string> help_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must lie inside the text: for "%4" i + 2 equals the size, so the escape is
    // refused rather than read past the end.
    if (i + 2 >= text.size() || help_hex(text[i + 1]) < 0 || help_hex(text[i + 2]) < 0) return std::nullopt;
    // For "%2F" this is 2 * 16 + 15 = 47, a slash.
    out.push_back(static_cast<char>(help_hex(text[i + 1]) * 16 + help_hex(text[i + 2])));
    // Steps over the two digits, so decoded text is not decoded again: "%2541" gives "%41".
    i += 2;
  }
  return out;
}

// Lowers ASCII letters alone and leaves other bytes as they are, so UTF-8 text stays whole, but an
// accented capital does not match its small letter in a search.
std::string help_lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The value of one query parameter, decoded.
std::optional<std::string> help_query(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    // Without an equals sign eq is npos and the whole pair is the name, so a bare "q" is found
    // with an empty value. The name is compared as sent, undecoded, and the first match wins.
    if (pair.substr(0, eq) == name) {
      std::string value(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
      // Plus signs become spaces before the decoding, so an escaped plus survives: "a+b%2Bc" gives
      // "a b+c".
      std::replace(value.begin(), value.end(), '+', ' ');
      // A broken escape gives nothing, just as a missing parameter does, and handle then falls
      // back to its default.
      return help_decoded(value);
    }
    // After the last pair start is one more than the size, which ends the loop.
    start = end + 1;
  }
  return std::nullopt;
}

// create takes a category only from this list, and its refusal says "one of the seven", so that
// text must change with the count.
constexpr std::array<std::string_view, 7> kHelpCategories{"general",         "not_working",    "outage",      "security",
                                                      "feature_request", "account_access", "billing_plan"};

// Without a summary the key is left out rather than set to null.
HelpJson help_article_json(const HelpDeskService::Article& article) {
  HelpJson item{{"slug", article.slug}, {"title", article.title}, {"type", article.type}};
  if (article.summary) item["summary"] = *article.summary;
  return item;
}

// What a client sees of a request, in lists and in answers. The owner, category and blocking flag
// are not sent, and a rating appears only once it is given.
HelpJson help_ticket_json(const HelpDeskService::Ticket& ticket) {
  HelpJson item{{"id", ticket.id},           {"number", ticket.number},
            {"subject", ticket.subject}, {"status", ticket.status},
            {"lastMessageAt", ticket.last_message_at}, {"awaitingCustomer", ticket.awaiting_customer}};
  if (ticket.rating) item["rating"] = *ticket.rating;
  return item;
}

// The articles in the order the list shows them. Each related entry must equal the slug of an
// article here, or the answer leaves it out. The HTML is sent as it stands, with the script,
// iframe and event handler of the formatting guide, so whatever shows it has to deal with them.
std::vector<HelpDeskService::Article> help_articles_built_in() {
  return {
      {"reset-password", "Reset your password", "howto", "Three steps from the sign-in page.", {"billing/invoices"},
       "<p>Open the sign-in page and choose <b>Forgot password</b>.</p><ol><li>Type your address.</li>"
       "<li>Open the link we send.</li><li>Choose a new password.</li></ol>"},
      {"encrypted-rooms", "How rooms stay private", "feature", "Every room is end-to-end encrypted.", {},
       "<p>Messages are encrypted on your device with MLS before they leave it.</p>"
       "<div class=\"kb-callout\">Keep your recovery key somewhere safe.</div>"},
      {"why-keys", "Why do I need a recovery key?", "faq", std::nullopt, {},
       "<p>It lets you read your history on a new device.</p>"},
      {"cant-connect", "Corvane Chat can't connect", "troubleshooting", "Check these first.", {"reset-password"},
       "<p>Check your connection, then sign in again.</p>"
       "<div class=\"kb-callout kb-warning\">A VPN can block the connection.</div>"},
      {"whats-new-2-1", "What's new in 2.1", "release_note", "Help and support inside the app.", {},
       "<p>You can now search help and send requests from the app.</p>"},
      {"legacy-export", "Exporting from the old app", "archive", "An article of a kind the app doesn't group.", {},
       "<p>The old app's export still works.</p>"},
      {"billing/invoices", "Find your invoices", "howto", "Where billing keeps them.", {},
       "<p>Invoices are under <i>Billing</i> in the admin console.</p>"},
      {"formatting-guide", "Every kind of article formatting", "howto", "Links, images, tables and callouts.",
       {"reset-password", "billing/invoices"},
       "<h2 id=\"links\">Links</h2><p>In the app: <a href=\"/help/kb/reset-password\">a relative link</a>, "
       "<a href=\"https://127.0.0.1:8443/help/kb/billing/invoices?from=guide#top\">an absolute one</a>. "
       "Outside: <a href=\"https://example.org/\">a web page</a>, <a href=\"mailto:support@corvane.com\">mail</a>. "
       "Nothing happens for <a href=\"javascript:alert(1)\">a script</a>, <a href=\"file:///etc/passwd\">a file</a>, "
       "<a href=\"data:text/html,hi\">data</a> or <a href=\"com.corvane.chat:/auth/callback\">the app's own scheme</a>. "
       "<a href=\"#tables\">Jump to tables</a>.</p>"
       "<h2>Images</h2><p><img src=\"/help/kb/media/diagram.png\" alt=\"A diagram\" width=\"320\">"
       "<img src=\"https://example.org/far.png\" alt=\"An image elsewhere\"><img src=\"/help/kb/media/missing.png\"></p>"
       "<h2 id=\"tables\">Tables</h2><table><thead><tr><th>Plan</th><th>Rooms</th></tr></thead>"
       "<tbody><tr><td>Team</td><td>Unlimited</td></tr><tr><td colspan=\"1000000000\">Spanning</td></tr></tbody></table>"
       "<div class=\"kb-callout kb-important\">Important: <code>read this</code>.</div>"
       "<div class=\"kb-callout kb-caution\" onclick=\"alert(1)\" style=\"color:red\">Careful.</div>"
       "<blockquote>A quote</blockquote><pre>pre  formatted</pre><hr>"
       "<script>alert('never')</script><style>p{color:red}</style><iframe src=\"https://example.org\"></iframe>"
       "<!-- a comment --><p>Entities: &lt;tag&gt; &amp; &quot;quotes&quot; &#x2713;</p>"},
  };
}

}  // namespace

HelpDeskService::HelpDeskService() : articles_(help_articles_built_in()) {}

std::vector<std::string> HelpDeskService::article_html() const {
  std::vector<std::string> html;
  for (const Article& article : articles_) html.push_back(article.html);
  return html;
}

HttpResponse HelpDeskService::handle(const HelpCall& call) {
  // The path is split while still percent-encoded, so an escaped question mark or slash stays part
  // of the slug or id it is in.
  const std::size_t mark = call.path.find('?');
  const std::string_view path = std::string_view(call.path).substr(0, mark);
  // With no question mark, mark + 1 would wrap round to 0 and take the whole path for the query.
  const std::string_view query = mark == std::string::npos ? std::string_view() : std::string_view(call.path).substr(mark + 1);

  if (path == "/help/articles") {
    if (call.method != "GET") return help_refusal(405, "method not allowed");
    return articles(help_query(query, "q").value_or(""));
  }
  if (path.starts_with("/help/articles/")) {
    if (call.method != "GET") return help_refusal(405, "method not allowed");
    // 15 is the length of "/help/articles/". All the rest is the slug, slashes too, so
    // "/help/articles/billing/invoices" finds "billing/invoices".
    const auto slug = help_decoded(path.substr(15));
    if (!slug) return help_refusal(400, "the article's address is not valid");
    return article(*slug);
  }
  if (path == "/help/tickets") {
    if (call.method == "GET") return tickets(call, help_query(query, "scope").value_or("mine"));
    if (call.method == "POST") return create(call);
    return help_refusal(405, "method not allowed");
  }
  if (path.starts_with("/help/tickets/")) {
    // "/help/tickets/" is 14 long. For "/help/tickets/tk-1001/replies" the rest is
    // "tk-1001/replies", which gives the id "tk-1001" and the action "replies".
    const std::string_view rest = path.substr(14);
    const std::size_t slash = rest.find('/');
    const auto id = help_decoded(rest.substr(0, slash));
    const std::string_view action = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    const auto found = id ? tickets_.find(*id) : tickets_.end();
    // A broken escape, an unknown id and another person's request all get the same 404, so the
    // answer does not tell whether the request exists. An administrator passes for changes as well
    // as for reading.
    if (found == tickets_.end() || (found->second.owner != call.user && !call.admin)) {
      return help_refusal(404, "request not found");
    }
    if (action.empty()) {
      if (call.method != "GET") return help_refusal(405, "method not allowed");
      return thread(call, found->second);
    }
    if (call.method != "POST") return help_refusal(405, "method not allowed");
    return change(call, found->second, action);
  }
  return help_refusal(404, "not found");
}

HttpResponse HelpDeskService::articles(std::string_view query) const {
  const std::string wanted = help_lowered(std::string(query));
  HelpJson list = HelpJson::array();
  for (const Article& article : articles_) {
    // The fields are joined into one text, so a query can run from one into the next: "password
    // three" finds "Reset your password", whose summary begins with "Three steps".
    const std::string haystack = help_lowered(article.title + " " + article.summary.value_or("") + " " + article.slug);
    if (wanted.empty() || haystack.find(wanted) != std::string::npos) list.push_back(help_article_json(article));
  }
  return help_json(200, HelpJson{{"articles", list}});
}

HttpResponse HelpDeskService::article(std::string_view slug) const {
  const auto found = std::find_if(articles_.begin(), articles_.end(), [&](const Article& a) { return a.slug == slug; });
  if (found == articles_.end()) return help_refusal(404, "article not found");
  HelpJson related = HelpJson::array();
  for (const std::string& other : found->related) {
    const auto relative =
        std::find_if(articles_.begin(), articles_.end(), [&](const Article& a) { return a.slug == other; });
    if (relative != articles_.end()) related.push_back(help_article_json(*relative));
  }
  HelpJson body{{"slug", found->slug}, {"title", found->title}, {"related", related}};
  if (found->summary) body["summary"] = *found->summary;
  return help_json(200, HelpJson{{"article", body}, {"html", found->html}});
}

// An administrator who asks for "mine" gets only their own requests; the wider list needs "org".
HttpResponse HelpDeskService::tickets(const HelpCall& call, std::string_view scope) const {
  if (scope != "mine" && scope != "org") return help_refusal(400, "scope is mine or org");
  if (scope == "org" && !call.admin) return help_refusal(403, "only administrators see everyone's requests");
  HelpJson list = HelpJson::array();
  // Walks order_ and not the map, because the map sorts ids as text and would put "tk-10000"
  // before "tk-1001". A reply does not move a request up.
  for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
    // at needs each id in order_ to be in tickets_; create adds to both, and no method here
    // removes from either.
    const Ticket& ticket = tickets_.at(*it);
    if (scope == "org" || ticket.owner == call.user) list.push_back(help_ticket_json(ticket));
  }
  return help_json(200, HelpJson{{"tickets", list}, {"canSeeOrg", call.admin}});
}

HttpResponse HelpDeskService::thread(const HelpCall& call, Ticket& ticket) const {
  HelpJson messages = HelpJson::array();
  for (const Message& message : ticket.messages) {
    // "mine" depends on the reader: a message is mine for its author and not for an administrator
    // who opens the same request.
    HelpJson item{{"id", message.id}, {"mine", message.author == call.user}, {"body", message.body},
              {"createdAt", message.created_at}};
    // Support's messages have an empty author and so go out without a name.
    if (!message.author.empty() && message.author != call.user) item["authorName"] = message.author;
    messages.push_back(item);
  }
  return help_json(200, HelpJson{{"ticket", help_ticket_json(ticket)}, {"messages", messages}});
}

HttpResponse HelpDeskService::create(const HelpCall& call) {
  // With exceptions turned off, a body that does not parse gives a discarded value, which is not
  // an object. A missing body is read as empty text and ends the same way.
  const HelpJson body = HelpJson::parse(call.body.value_or(""), nullptr, false);
  if (!body.is_object()) return help_refusal(400, "the request is not a JSON object");
  // Points at a text field inside body, or is null when the field is absent or of another type.
  // The pointers hold only while body lives.
  const auto text = [&](const char* key) -> const HelpJson* {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? &*found : nullptr;
  };
  const HelpJson* category = text("category");
  const HelpJson* subject = text("subject");
  const HelpJson* message = text("body");
  const auto blocking = body.find("blocking");
  const auto context = body.find("context");
  if (!category || std::find(kHelpCategories.begin(), kHelpCategories.end(), category->get<std::string>()) == kHelpCategories.end()) {
    return help_refusal(400, "category is not one of the seven");
  }
  if (!subject || subject->get<std::string>().find_first_not_of(" \t") == std::string::npos) {
    return help_refusal(400, "subject is required");
  }
  if (!message) return help_refusal(400, "body is required");
  if (blocking == body.end() || !blocking->is_boolean()) return help_refusal(400, "blocking is a boolean");
  if (context == body.end() || !context->is_object()) return help_refusal(400, "context is required");
  Ticket ticket;
  // The counter moves only after the checks have passed, so a refused call uses up no number. The
  // first request is 1001, with the id "tk-1001".
  ticket.number = std::to_string(next_number_++);
  ticket.id = "tk-" + ticket.number;
  ticket.owner = call.user;
  ticket.subject = subject->get<std::string>();
  ticket.category = category->get<std::string>();
  ticket.blocking = blocking->get<bool>();
  ticket.last_message_at = utc_text(call.now_ms);
  // The body must be present but may be empty: the request then starts without messages, though
  // its last_message_at is set.
  if (!message->get<std::string>().empty()) {
    ticket.messages.push_back({"m" + std::to_string(next_message_++), call.user, message->get<std::string>(),
                               ticket.last_message_at});
  }
  order_.push_back(ticket.id);
  // Built before the move below, after which the text in ticket can no longer be relied on.
  const HttpResponse answer = help_json(201, help_ticket_json(ticket));
  tickets_.emplace(ticket.id, std::move(ticket));
  return answer;
}

// Carries out one action on a request that handle has already found and allowed. Each action
// checks its input before it writes, so a refused call changes nothing.
HttpResponse HelpDeskService::change(const HelpCall& call, Ticket& ticket, std::string_view action) {
  const HelpJson body = HelpJson::parse(call.body.value_or(""), nullptr, false);
  if (!body.is_object()) return help_refusal(400, "the request is not a JSON object");
  const auto field = [&](const char* key) -> std::optional<std::string> {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  if (action != "replies" && action != "status" && action != "rating") return help_refusal(404, "not found");
  // Comes before the actions, so not even a new status can reopen a closed request from here;
  // support_answer can still give it one.
  if (ticket.status == "closed") return help_refusal(409, "ticket is closed");
  if (action == "replies") {
    const auto reply = field("body");
    if (!reply || reply->find_first_not_of(" \t\r\n") == std::string::npos) return help_refusal(400, "body is required");
    ticket.last_message_at = utc_text(call.now_ms);
    ticket.messages.push_back({"m" + std::to_string(next_message_++), call.user, *reply, ticket.last_message_at});
    // A reply also reopens a resolved request, and a rating it already has stays.
    ticket.status = "open";
    ticket.awaiting_customer = false;
  } else if (action == "status") {
    const auto status = field("status");
    // An empty optional differs from both words, so a missing or non-text status is refused here
    // too, and the value read below is there.
    if (status != "resolved" && status != "open") return help_refusal(400, "status is resolved or open");
    ticket.status = *status;
    ticket.awaiting_customer = false;
  } else {
    const auto rating = field("rating");
    if (rating != "good" && rating != "bad") return help_refusal(400, "rating is good or bad");
    if (ticket.status != "resolved") return help_refusal(409, "only a resolved request can be rated");
    // Nothing clears a rating, so a request that is reopened and resolved again cannot be rated a
    // second time.
    if (ticket.rating) return help_refusal(409, "this request is rated already");
    ticket.rating = *rating;
  }
  return help_json(200, HelpJson::object());
}

// Unlike change, this works on a closed request as well. The request and the status are both
// checked before the first write.
HttpResponse HelpDeskService::support_answer(std::string_view ticket, std::string_view status, std::string_view body,
                                             std::int64_t now_ms) {
  const auto found = tickets_.find(std::string(ticket));
  if (found == tickets_.end()) return help_refusal(404, "request not found");
  static constexpr std::array<std::string_view, 6> kStatuses{"new",     "open",     "pending_customer",
                                                             "on_hold", "resolved", "closed"};
  // An empty status stands for the default, so it never reaches the check as an unknown one.
  const std::string_view next = status.empty() ? std::string_view("pending_customer") : status;
  if (std::find(kStatuses.begin(), kStatuses.end(), next) == kStatuses.end()) return help_refusal(400, "unknown status");
  Ticket& changed = found->second;
  changed.last_message_at = utc_text(now_ms);
  // The empty author is what marks the message as support's when thread reads it.
  changed.messages.push_back({"m" + std::to_string(next_message_++), "",
                              body.empty() ? std::string("Thanks for writing. Does this help?") : std::string(body),
                              changed.last_message_at});
  changed.status = std::string(next);
  changed.awaiting_customer = true;
  return help_json(200, help_ticket_json(changed));
}

}  // namespace corvane::devservice
