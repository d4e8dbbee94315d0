// What a message row shows and offers, decided as a table: headers and badges, the mend that trusts
// only bot and webhook ids, deleted, pending and bare GIF lines, the usage footer, reactions, the
// context menu and the deletion it sends.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>

#include "app/desktop/conversation/Attachments.h"
#include "app/desktop/conversation/MessageRowSpec.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {
namespace {

// The base is a whole hour, 10:00 UTC, so with the 42 minutes added the expected texts read 10:42
// in the UTC zone that rowInputs sets.
const model::Instant kRowAt = model::Instant{} + std::chrono::seconds{1714557600} + std::chrono::minutes{42};

// A plain readable text line that each test then alters. The id "m5" matters beyond this helper:
// the deletion test expects it as the target.
model::Line rowLine(std::string user, std::string text = "hello") {
  model::Line line;
  line.seq = 5;
  line.msgId = "m5";
  line.user = std::move(user);
  line.at = kRowAt;
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::move(text);
  line.payload = payload;
  return line;
}

// The viewer is "me" with a US English locale and UTC, so 12-hour times and dollar amounts come
// out the same on any machine. Tests copy this and change just the inputs they are about.
RowInputs rowInputs() {
  RowInputs inputs;
  inputs.room = "r1";
  inputs.me = "me";
  inputs.locale = QLocale(QLocale::English, QLocale::UnitedStates);
  inputs.zone = QTimeZone::utc();
  // An id without a name here comes back unchanged. The reaction test relies on that: "zed" and
  // "me" appear in its texts as they are, while "ann" becomes "Ann".
  inputs.personName = [](const std::string& user) {
    if (user == "ann") return std::string("Ann");
    if (user == "bob") return std::string("Bob");
    if (user == "bot:ai-x") return std::string("Helper");
    return user;
  };
  inputs.modelLabel = [](const std::string& model) { return model == "gpt-x" ? std::string("GPT X") : model; };
  return inputs;
}

// Keeps the order of the menu, so a comparison with a list checks the sequence of the entries as
// well as their presence.
std::vector<RowMenuItem> menuItems(const MessageRowSpec& spec) {
  std::vector<RowMenuItem> items;
  for (const RowMenuEntry& entry : spec.menu) items.push_back(entry.item);
  return items;
}

bool hasItem(const MessageRowSpec& spec, RowMenuItem item) {
  const auto items = menuItems(spec);
  return std::find(items.begin(), items.end(), item) != items.end();
}

// One row of the table. A header of nullopt means that no header is shown, which differs from a
// header whose name is empty.
struct HeaderCase {
  const char* name;
  model::Line line;
  bool isDM;
  std::optional<RowHeader> header;
  bool botLike;
};

// A header depends on the sender's id, the DM flag and the place in the group. The payload's own
// claims count only for some kinds of id: a hook is named by its senderName, an assistant and a
// person by personName.
TEST(MessageRowSpecRules, HeadersNamesAndBadges) {
  model::Line hook = rowLine("hook:deploy");
  hook.payload->senderName = "Deploy bot";
  // The senderName here disagrees with the name from personName, so the expected "Helper" shows
  // which of the two wins.
  model::Line assistant = rowLine("bot:ai-x");
  assistant.payload->senderName = "Someone else";
  model::Line person = rowLine("ann");
  person.payload->bot = true;  // a person's own claim: not trusted
  person.payload->senderName = "CEO";
  // Present but empty is not the same as absent: the expected name is "", with no fallback to the
  // id "hook:x".
  model::Line emptyName = rowLine("hook:x");
  emptyName.payload->senderName = "";

  const std::vector<HeaderCase> cases = {
      {"a DM message by the other person has no header", rowLine("ann"), true, std::nullopt, false},
      {"a group message has the sender's name", rowLine("ann"), false, RowHeader{"Ann", SenderBadge::none}, false},
      {"a webhook in a DM has a header with App", hook, true, RowHeader{"Deploy bot", SenderBadge::app}, true},
      {"an assistant is named by its person name", assistant, false, RowHeader{"Helper", SenderBadge::assistant}, true},
      {"a person's bot flag and senderName are ignored", person, false, RowHeader{"Ann", SenderBadge::none}, false},
      {"an empty senderName is still the name", emptyName, false, RowHeader{"", SenderBadge::app}, true},
      {"one's own message has no header", rowLine("me"), false, std::nullopt, false},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const HeaderCase& c = cases[index];
    RowInputs inputs = rowInputs();
    inputs.isDM = c.isDM;
    const MessageRowSpec spec = messageRowSpec(c.line, inputs);
    EXPECT_EQ(spec.header, c.header) << index << ": " << c.name;
    EXPECT_EQ(spec.botLike, c.botLike) << index << ": " << c.name;
    // The expected fill is derived from the same row: bot-like first, then one's own, then
    // everyone else. The order of the conditions is the precedence being tested.
    EXPECT_EQ(spec.fill, c.botLike ? BubbleFill::bot : c.line.user == "me" ? BubbleFill::mine : BubbleFill::other)
        << index << ": " << c.name;
  }
  // Within a group only the first line has the header; the avatar sits beside the last.
  RowInputs middle = rowInputs();
  middle.startsGroup = false;
  middle.endsGroup = false;
  const MessageRowSpec inner = messageRowSpec(rowLine("ann"), middle);
  EXPECT_FALSE(inner.header);
  EXPECT_FALSE(inner.showsAvatar);
  // The slot remains although no avatar is drawn in it, so an inner line keeps the same indent as
  // the last line of its group. One's own lines have no slot at all.
  EXPECT_TRUE(inner.avatarSlot);
  EXPECT_EQ(inner.topPadding, 2);
  // The small radius of 6 stands in the first two places for another person's inner line and in
  // the last two for one's own, as the second set of corners below shows.
  EXPECT_EQ(inner.corners, (BubbleCorners{6, 6, 18, 18}));
  const MessageRowSpec mineInner = messageRowSpec(rowLine("me"), middle);
  EXPECT_FALSE(mineInner.avatarSlot);
  EXPECT_EQ(mineInner.corners, (BubbleCorners{18, 18, 6, 6}));
}

// The line is given an edit mark, a quote, a priority, AI usage, a follow-up flag, a reaction and
// a thread. Without them the negative checks would pass for any line, and would say nothing about
// deletion.
TEST(MessageRowSpecRules, DeletedLineKeepsReactionsAndThreadOnly) {
  model::Line line = rowLine("me");
  line.deleted = true;
  line.edited = true;
  line.payload->replyTo = "m1";
  line.payload->priority = "urgent";
  line.payload->ai = model::AiUsage{"gpt-x", 1, 2, std::nullopt};
  line.reactions["\U0001F44D"] = {"ann"};
  RowInputs inputs = rowInputs();
  inputs.flaggedInModel = true;
  inputs.threadReplies = 2;
  // The summary needs this time as well as the count: 2 replies with the last at 10:42 give the
  // text expected at the end.
  inputs.lastReplyAt = kRowAt;
  const MessageRowSpec spec = messageRowSpec(line, inputs);
  EXPECT_EQ(spec.content, RowContent::deleted);
  EXPECT_TRUE(spec.menu.empty());
  EXPECT_FALSE(spec.quoteMsgId);
  EXPECT_FALSE(spec.urgentMarker);
  EXPECT_FALSE(spec.followUpMarker);
  EXPECT_FALSE(spec.usageFooter);
  // An assertion that stops the test, because the next line dereferences the optional, and doing
  // that on an empty one is undefined.
  ASSERT_TRUE(spec.timeLine);
  EXPECT_FALSE(spec.timeLine->edited);
  EXPECT_EQ(spec.reactions.size(), 1u);
  EXPECT_EQ(spec.threadSummary, QStringLiteral("2 replies · last 10:42 AM"));
}

// One line is taken through its states: waiting, sent for comparison, and not sent. Only the
// waiting one shows the clock.
TEST(MessageRowSpecRules, PendingLine) {
  model::Line line = rowLine("me");
  line.pending = true;
  const MessageRowSpec spec = messageRowSpec(line, rowInputs());
  // Exact comparison of floating-point values works here because 0.75 and 1 are both exactly
  // representable in binary.
  EXPECT_EQ(spec.opacity, 0.75);
  ASSERT_TRUE(spec.timeLine);
  EXPECT_EQ(spec.timeLine->text, QStringLiteral("Sending…"));
  EXPECT_TRUE(spec.timeLine->clock);
  // The size is asserted before the index is used, so a missing entry ends the test here instead
  // of reading past the end of the menu.
  ASSERT_EQ(spec.menu.size(), 1u);
  EXPECT_EQ(spec.menu[0].item, RowMenuItem::dontSend);
  EXPECT_EQ(spec.menu[0].title, QStringLiteral("Don't send"));
  EXPECT_TRUE(spec.menu[0].destructive);

  const MessageRowSpec sent = messageRowSpec(rowLine("me"), rowInputs());
  EXPECT_EQ(sent.opacity, 1);
  EXPECT_EQ(sent.timeLine->text, QStringLiteral("10:42 AM"));
  EXPECT_FALSE(sent.timeLine->clock);

  // Not sent for the bound: said so, with "Try again" before "Don't send".
  line.notSent = true;
  // The line is still pending as well, so this also checks precedence: notSent replaces "Sending…"
  // and its clock, and adds an entry to the pending menu.
  const MessageRowSpec stalled = messageRowSpec(line, rowInputs());
  EXPECT_EQ(stalled.timeLine->text, QStringLiteral("Not sent"));
  EXPECT_FALSE(stalled.timeLine->clock);
  EXPECT_TRUE(stalled.timeLine->notSent);
  ASSERT_EQ(stalled.menu.size(), 2u);
  EXPECT_EQ(stalled.menu[0].item, RowMenuItem::tryAgain);
  EXPECT_EQ(stalled.menu[0].title, QStringLiteral("Try again"));
  EXPECT_FALSE(stalled.menu[0].destructive);
  EXPECT_EQ(stalled.menu[1].item, RowMenuItem::dontSend);
}

// Bare means a GIF with no text: the bubble loses its padding, fill, border and time line, so that
// only the picture remains.
TEST(MessageRowSpecRules, BareGif) {
  model::Line line = rowLine("me", "");
  line.payload->gif = model::GifRef{"g1", "https://example.org/g.gif", 200, 100, std::nullopt};
  const MessageRowSpec spec = messageRowSpec(line, rowInputs());
  EXPECT_TRUE(spec.bare);
  EXPECT_EQ(spec.paddingX, 0);
  EXPECT_EQ(spec.paddingY, 0);
  EXPECT_EQ(spec.fill, BubbleFill::none);
  EXPECT_EQ(spec.border, BorderColor::clear);
  EXPECT_FALSE(spec.timeLine);
  // The line is one's own, so the sender is not what removes these entries. There is no text to
  // edit or copy, yet the message can still be deleted.
  EXPECT_FALSE(hasItem(spec, RowMenuItem::edit));
  EXPECT_FALSE(hasItem(spec, RowMenuItem::copy));
  EXPECT_TRUE(hasItem(spec, RowMenuItem::deleteMessage));

  // A GIF with text is not bare, but still cannot be edited.
  line.payload->text = "look";
  // Adding text brings back the copy entry but not the edit entry. Copying follows the text, while
  // editing is ruled out by the GIF itself.
  const MessageRowSpec withText = messageRowSpec(line, rowInputs());
  EXPECT_FALSE(withText.bare);
  EXPECT_FALSE(hasItem(withText, RowMenuItem::edit));
  EXPECT_TRUE(hasItem(withText, RowMenuItem::copy));
}

// Checks which reason for a border wins when several apply, and that a line with no reason gets a
// clear one.
TEST(MessageRowSpecRules, Borders) {
  model::Line urgent = rowLine("ann");
  urgent.payload->priority = "urgent";
  // This line also mentions the viewer, so it qualifies for both colours. The result must be the
  // urgent one, while the line below has the mention alone.
  urgent.payload->mentions = std::vector<std::string>{"me"};
  model::Line mention = rowLine("ann");
  mention.payload->mentions = std::vector<std::string>{"me"};
  const RowInputs inputs = rowInputs();
  EXPECT_EQ(messageRowSpec(urgent, inputs).border, BorderColor::urgent);
  EXPECT_EQ(messageRowSpec(urgent, inputs).borderWidth, 1.5);
  EXPECT_TRUE(messageRowSpec(urgent, inputs).urgentMarker);
  EXPECT_EQ(messageRowSpec(mention, inputs).border, BorderColor::mention);
  EXPECT_EQ(messageRowSpec(rowLine("hook:x"), inputs).border, BorderColor::bot);
  EXPECT_EQ(messageRowSpec(rowLine("hook:x"), inputs).borderWidth, 1);
  EXPECT_EQ(messageRowSpec(rowLine("ann"), inputs).border, BorderColor::clear);
}

// The footer joins the model's label, the sum of both token counts and, when it is known, the
// cost: 1234 + 56 gives 1,290 tokens.
TEST(MessageRowSpecRules, UsageFooter) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  struct FooterCase {
    model::AiUsage usage;
    QString expected;
  };
  // The limits check that the sum saturates. The largest value plus 1 stays at the largest, and
  // the smallest minus 1 stays at the smallest; a plain signed addition would overflow, which is
  // undefined.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // No cost leaves the last part out, but a cost of 0.0 is a known cost and is shown. Anything
  // below one cent, negative values included, reads "<$0.01"; exactly 0.01 is already written out
  // as "$0.01".
  const std::vector<FooterCase> cases = {
      {{"gpt-x", 1234, 56, std::nullopt}, QStringLiteral("GPT X · 1,290 tokens")},
      {{"gpt-x", 1234, 56, 0.004}, QStringLiteral("GPT X · 1,290 tokens · <$0.01")},
      {{"gpt-x", 1234, 56, 0.0}, QStringLiteral("GPT X · 1,290 tokens · <$0.01")},
      {{"gpt-x", 1234, 56, -3.0}, QStringLiteral("GPT X · 1,290 tokens · <$0.01")},
      {{"gpt-x", 1234, 56, 0.01}, QStringLiteral("GPT X · 1,290 tokens · $0.01")},
      {{"gpt-x", 1, 1, 12.5}, QStringLiteral("GPT X · 2 tokens · $12.50")},
      {{"gpt-x", kMax, 1, std::nullopt}, QStringLiteral("GPT X · 9,223,372,036,854,775,807 tokens")},
      {{"gpt-x", std::numeric_limits<std::int64_t>::min(), -1, std::nullopt},
       QStringLiteral("GPT X · -9,223,372,036,854,775,808 tokens")},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    model::Line line = rowLine("bot:ai-x");
    line.payload->ai = cases[index].usage;
    EXPECT_EQ(messageRowSpec(line, rowInputs()).usageFooter, cases[index].expected) << index;
  }
  // The amount is in US dollars whatever the locale, so a British reader gets "US$" where an
  // American one gets "$".
  EXPECT_EQ(usageCostText(0.01, QLocale(QLocale::English, QLocale::UnitedKingdom)), QStringLiteral("US$0.01"));
}

TEST(MessageRowSpecRules, ReactionChips) {
  model::Line line = rowLine("ann");
  // The viewer's id "me" is among these, which makes this chip's reacted flag true. The other
  // emoji has three ids without "me", so its count is 3 and its flag false.
  line.reactions["\U0001F44D"] = {"me", "bob"};
  line.reactions["\U0001F389"] = {"bob", "ann", "zed"};
  const MessageRowSpec spec = messageRowSpec(line, rowInputs());
  ASSERT_EQ(spec.reactions.size(), 2u);
  // Plain string comparison: U+1F389 before U+1F44D.
  EXPECT_EQ(spec.reactions[0].emoji, "\U0001F389");
  EXPECT_EQ(spec.reactions[0].count, 3u);
  EXPECT_FALSE(spec.reactions[0].reacted);
  // The readable text holds the emoji, the count and then the names, joined with commas. The
  // unknown "zed" appears by its id.
  EXPECT_EQ(spec.reactions[0].accessibleText, QStringLiteral("\U0001F389 3: Ann, Bob, zed"));
  EXPECT_EQ(spec.reactions[0].menuNames, (QStringList{"Ann", "Bob", "zed"}));
  EXPECT_EQ(spec.reactions[1].emoji, "\U0001F44D");
  EXPECT_TRUE(spec.reactions[1].reacted);
  // Names sort by name; the menu sorts by id ("bob" before "me").
  EXPECT_EQ(spec.reactions[1].accessibleText, QStringLiteral("\U0001F44D 2: Bob, me"));
  EXPECT_EQ(spec.reactions[1].menuNames, (QStringList{"Bob", "me"}));
}

// The menus are compared whole and in order for the two basic cases, one's own line and another
// person's. The later cases mostly look for single entries.
TEST(MessageRowSpecRules, MenuItems) {
  using Items = std::vector<RowMenuItem>;
  const RowInputs inputs = rowInputs();
  EXPECT_EQ(menuItems(messageRowSpec(rowLine("me"), inputs)),
            (Items{RowMenuItem::quickReactionRow, RowMenuItem::react, RowMenuItem::reply, RowMenuItem::replyInThread,
                   RowMenuItem::edit, RowMenuItem::copy, RowMenuItem::flag, RowMenuItem::deleteMessage}));
  // Another person's line has the same menu as one's own without edit and delete.
  EXPECT_EQ(menuItems(messageRowSpec(rowLine("ann"), inputs)),
            (Items{RowMenuItem::quickReactionRow, RowMenuItem::react, RowMenuItem::reply, RowMenuItem::replyInThread,
                   RowMenuItem::copy, RowMenuItem::flag}));
  // Without a msgId nothing can target the line.
  model::Line noId = rowLine("me");
  // Compared with the first list, the thread, edit, flag and delete entries drop out, while the
  // reactions, reply and copy stay.
  noId.msgId.clear();
  EXPECT_EQ(menuItems(messageRowSpec(noId, inputs)),
            (Items{RowMenuItem::quickReactionRow, RowMenuItem::react, RowMenuItem::reply, RowMenuItem::copy}));
  // Inside a thread there is no "Reply in thread".
  RowInputs thread = inputs;
  thread.inThread = true;
  EXPECT_FALSE(hasItem(messageRowSpec(rowLine("ann"), thread), RowMenuItem::replyInThread));
  // An unreadable line has no menu.
  model::Line unreadable = rowLine("ann");
  // A missing payload is what makes a line unreadable. It differs from a deleted line, which keeps
  // its payload and is marked by a flag.
  unreadable.payload = std::nullopt;
  const MessageRowSpec locked = messageRowSpec(unreadable, inputs);
  EXPECT_TRUE(locked.menu.empty());
  EXPECT_EQ(locked.content, RowContent::unreadable);
  // A message of only files can be neither edited nor copied.
  model::Line files = rowLine("me", "");
  // The line is one's own and its text is empty, so the edit entry is missing because of the
  // content and not because of the sender.
  files.payload->files = std::vector<model::FileRef>{{"f", "k", "s", "a.pdf", 10, "application/pdf"}};
  EXPECT_FALSE(hasItem(messageRowSpec(files, inputs), RowMenuItem::edit));
  EXPECT_FALSE(hasItem(messageRowSpec(files, inputs), RowMenuItem::copy));

  const auto titles = [](const MessageRowSpec& spec) {
    QStringList out;
    for (const RowMenuEntry& entry : spec.menu) out.push_back(entry.title);
    return out;
  };
  EXPECT_TRUE(titles(messageRowSpec(rowLine("ann"), inputs)).contains(QStringLiteral("Flag for follow-up")));
  RowInputs flagged = inputs;
  // One input changes two things: the title of the menu entry turns from setting the flag to
  // clearing it, and the row gains its marker.
  flagged.flaggedInModel = true;
  const MessageRowSpec flaggedSpec = messageRowSpec(rowLine("ann"), flagged);
  EXPECT_TRUE(titles(flaggedSpec).contains(QStringLiteral("Clear follow-up flag")));
  EXPECT_TRUE(flaggedSpec.followUpMarker);
}

TEST(MessageRowSpecRules, QuickReactionsAndDeletion) {
  ASSERT_EQ(quickReactions.size(), 4u);
  EXPECT_EQ(quickReactions[0], "\U0001F44D");
  // The heart is two code points: U+2764 and the variation selector U+FE0F, which asks for the
  // coloured form. Reactions are keyed by string, so the heart without the selector would count as
  // a different reaction.
  EXPECT_EQ(quickReactions[1], "\u2764\uFE0F");
  EXPECT_EQ(quickReactions[2], "\U0001F602");
  EXPECT_EQ(quickReactions[3], "\U0001F389");

  const model::Payload deletion = deletePayload(rowLine("me"));
  // Starts from an empty payload and sets two fields. The equality therefore also shows that
  // nothing else of the line, such as its text "hello", goes into the deletion.
  model::Payload expected;
  expected.kind = model::MessageKind::deletion;
  expected.target = "m5";
  EXPECT_EQ(deletion, expected);
  // The kind is spelled "delete" in the JSON although the enumerator is called deletion, so this
  // fixes the exact text that is sent.
  EXPECT_EQ(deletion.json(), R"({"kind":"delete","target":"m5"})");
}

// One reply takes the singular. A row has no summary when there are no replies, nor inside a
// thread, even with 3 replies counted.
TEST(MessageRowSpecRules, ThreadSummaryText) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  EXPECT_EQ(threadSummaryText(1, kRowAt, english, QTimeZone::utc()), QStringLiteral("1 reply · last 10:42 AM"));
  RowInputs inputs = rowInputs();
  inputs.threadReplies = 0;
  EXPECT_FALSE(messageRowSpec(rowLine("ann"), inputs).threadSummary);
  inputs.threadReplies = 3;
  inputs.lastReplyAt = kRowAt;
  inputs.inThread = true;
  EXPECT_FALSE(messageRowSpec(rowLine("ann"), inputs).threadSummary);
}

TEST(MessageRowSpecRules, TimeLineShowsNoSecondsInAnyLocale) {
  RowInputs inputs = rowInputs();
  model::Line line = rowLine("ann");
  // The 37 seconds make a slip visible: a format with seconds would give 10:42:37 instead of
  // 10:42.
  line.at = kRowAt + std::chrono::seconds{37};
  // Both locales use the 24-hour clock, so the expected text has no AM or PM, unlike the US
  // English one of the other tests.
  for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany)}) {
    inputs.locale = locale;
    ASSERT_TRUE(messageRowSpec(line, inputs).timeLine);
    EXPECT_EQ(messageRowSpec(line, inputs).timeLine->text, QStringLiteral("10:42")) << locale.name().toStdString();
    EXPECT_EQ(threadSummaryText(2, line.at, locale, QTimeZone::utc()), QStringLiteral("2 replies · last 10:42"));
  }
}

TEST(MessageRowSpecRules, Badges) {
  EXPECT_EQ(badgeTitle(SenderBadge::assistant), QStringLiteral("AI"));
  EXPECT_EQ(badgeSymbol(SenderBadge::assistant), "sparkles");
  EXPECT_EQ(badgeTitle(SenderBadge::app), QStringLiteral("App"));
  EXPECT_EQ(badgeSymbol(SenderBadge::app), "point.3.connected.trianglepath.dotted");
  // With no badge, the title and the symbol are both empty, so a caller can test either one.
  EXPECT_TRUE(badgeTitle(SenderBadge::none).isEmpty());
  EXPECT_TRUE(badgeSymbol(SenderBadge::none).empty());
}

// Gathers symbol names from the badges, the menus of several row states and the file chips, then
// looks each of them up. A misspelt name fails here instead of leaving a gap in the window.
TEST(MessageRowSpecRules, EverySymbolNamedIsDrawable) {
  std::vector<std::string> names = {std::string(badgeSymbol(SenderBadge::assistant)),
                                    std::string(badgeSymbol(SenderBadge::app))};
  model::Line pending = rowLine("me");
  pending.pending = true;
  model::Line notSent = pending;
  notSent.notSent = true;
  // Added by hand, since the loops below collect only menu and file chip symbols.
  names.emplace_back("exclamationmark.circle");
  RowInputs flagged = rowInputs();
  flagged.flaggedInModel = true;
  // These states have different menus: a plain line, a flagged one, a pending one and one not
  // sent. A new state with its own entries has to be added here to be covered.
  for (const MessageRowSpec& spec : {messageRowSpec(rowLine("me"), rowInputs()), messageRowSpec(rowLine("me"), flagged),
                                     messageRowSpec(pending, rowInputs()), messageRowSpec(notSent, rowInputs())}) {
    for (const RowMenuEntry& entry : spec.menu) {
      if (!entry.symbol.empty()) names.push_back(entry.symbol);
    }
  }
  // The empty type stands for a file whose type is unknown; it too must get a symbol that can be
  // drawn.
  for (const char* type : {"image/png", "video/mp4", "application/pdf", "audio/ogg", ""}) {
    names.emplace_back(fileChipSymbol(type));
  }
  for (const std::string& name : names) {
    const std::optional<look::SymbolImage> symbol = look::SymbolImage::named(name);
    // Stops at the first unknown name, because the next line uses the symbol. The name is printed,
    // as the loop alone would not tell which one failed.
    ASSERT_TRUE(symbol) << name;
    EXPECT_TRUE(symbol->drawable()) << name;
  }
}

// The kind of an id rests on its prefix, and case counts: "Bot:x" is an ordinary id. An assistant
// is "bot:ai" alone or followed by a hyphen, so "bot:aix" is not one.
TEST(MessageRowSpecRules, IdKinds) {
  EXPECT_TRUE(isBotLike("bot:x"));
  EXPECT_TRUE(isBotLike("hook:x"));
  EXPECT_FALSE(isBotLike("Bot:x"));
  EXPECT_FALSE(isBotLike("ann"));
  EXPECT_TRUE(isAssistant("bot:ai"));
  EXPECT_TRUE(isAssistant("bot:ai-x"));
  EXPECT_FALSE(isAssistant("bot:aix"));
  EXPECT_FALSE(isAssistant("hook:ai"));
}

}  // namespace
}  // namespace corvane::app::desktop
