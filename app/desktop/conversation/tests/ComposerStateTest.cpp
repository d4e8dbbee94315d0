// The composer's rules with a recording host and a hand-driven clock: drafts and their keys, typing
// signals, sending, reply and edit requests, the refused-send restore, and mention queries.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include <QSignalSpy>

#include "app/desktop/conversation/ComposerState.h"
#include "app/desktop/conversation/ReplyChannel.h"

namespace corvane::app::desktop {
namespace {

// The composer's outside world: a settings map, the typing signals sent and a clock.
struct ComposerWorld {
  // Set to nullopt to stand for no session.
  std::optional<std::string> user = std::string("me");
  // Starts far from the clock's zero, so a last-typing instant that begins there is long past and
  // the first signal isn't throttled.
  kit::MonotonicInstant now = kit::MonotonicInstant{} + std::chrono::hours{1000};
  // Holds what storeDraft wrote, by draft key; a missing key means that no draft is kept.
  std::map<std::string, std::string> stored;
  std::vector<std::string> typingRooms;
  // Returned by mentionsIn whatever the text is, so a test decides which users count as mentioned.
  std::vector<std::string> mentioned;

  ComposerHost host() {
    ComposerHost host;
    // The callbacks capture this, so the world must outlive the composers built on it and must not
    // be moved. In return, a test can change the clock, the user or the mentions and the composer
    // sees it on its next call.
    host.userId = [this] { return user; };
    host.now = [this] { return now; };
    // A missing value removes the key, which lets tests tell a cleared draft from one stored as an
    // empty string.
    host.storeDraft = [this](const std::string& key, const std::optional<std::string>& value) {
      if (value) stored[key] = *value;
      else stored.erase(key);
    };
    host.typing = [this](const std::string& room) { typingRooms.push_back(room); };
    host.mentionsIn = [this](const std::string&) { return mentioned; };
    return host;
  }
};

// Builds the lines carried by reply and edit requests; passing a thread root makes the line part
// of that thread.
model::Line composerLine(std::string msgId, std::string user, std::optional<std::string> text,
                         std::optional<std::string> threadRoot = std::nullopt) {
  model::Line line;
  line.msgId = std::move(msgId);
  line.user = std::move(user);
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = std::move(text);
  payload.threadRoot = std::move(threadRoot);
  line.payload = payload;
  return line;
}

TEST(ComposerStateRules, DraftKeys) {
  // The last colon stays even without a thread, so the key always has the same number of pieces.
  EXPECT_EQ(draftKey("me", "r1", std::nullopt), "draft:me:r1:");
  EXPECT_EQ(draftKey("me", "r1", "t9"), "draft:me:r1:t9");
  EXPECT_EQ(draftKey("", "r1", std::nullopt), "draft::r1:");
  // "/" would be a settings group and ":" would join pieces: both are encoded, and so is "%".
  EXPECT_EQ(draftKey("org:a/b", "room/1:x", "t%1"), "draft:org%3Aa%2Fb:room%2F1%3Ax:t%251");
  // Without encoding, both calls would give "draft:a:b:c:" and two conversations would share one
  // draft.
  EXPECT_NE(draftKey("a:b", "c", std::nullopt), draftKey("a", "b:c", std::nullopt));
}

TEST(ComposerStateRules, DraftIsKeptAndTypingIsThrottled) {
  ComposerWorld world;
  ComposerState state("r1", std::nullopt, world.host());
  state.loadDraft(std::string("stored"));
  EXPECT_EQ(state.draft(), "stored");
  EXPECT_EQ(world.typingRooms.size(), 1u);  // loading a non-empty draft signals: lastTyping starts long ago

  world.now += std::chrono::seconds{3};
  state.setDraft("stored!");
  EXPECT_EQ(world.typingRooms.size(), 1u);  // exactly 3 s is not enough
  // The draft is stored on each change, even when the typing signal is held back.
  EXPECT_EQ(world.stored["draft:me:r1:"], "stored!");
  // Now 3.001 seconds have passed since the last signal, just over the interval.
  world.now += std::chrono::milliseconds{1};
  state.setDraft("stored!!");
  EXPECT_EQ(world.typingRooms.size(), 2u);

  // Only white space still counts as a draft: kept, signalled, but not sendable.
  world.now += std::chrono::seconds{4};
  state.setDraft("  \n ");
  EXPECT_EQ(world.stored["draft:me:r1:"], "  \n ");
  EXPECT_EQ(world.typingRooms.size(), 3u);
  EXPECT_FALSE(state.canSend(bridge::KeysNeed::ready));
  // A refused send returns nothing and leaves the draft as it was, white space included.
  EXPECT_FALSE(state.send());
  EXPECT_EQ(state.draft(), "  \n ");

  state.setDraft("");
  // Emptying the draft removes its key, so no blank entry is left in the settings.
  EXPECT_FALSE(world.stored.contains("draft:me:r1:"));
  EXPECT_EQ(world.typingRooms.size(), 3u);
}

TEST(ComposerStateRules, NoSessionKeepsDraftsWithoutSignals) {
  ComposerWorld world;
  world.user = std::nullopt;
  ComposerState state("r1", "root", world.host());
  state.setDraft("hi");
  // With no user the first piece of the key is empty, but the draft is still kept.
  EXPECT_EQ(world.stored["draft::r1:root"], "hi");
  EXPECT_TRUE(world.typingRooms.empty());
}

TEST(ComposerStateRules, SendsTrimmedMessages) {
  ComposerWorld world;
  world.mentioned = {"ann"};
  ComposerState state("r1", "root", world.host());
  // The line belongs to the thread "root", as this composer does; otherwise the reply request
  // would not be taken.
  state.takeReplyRequest({"r1", composerLine("m1", "ann", "in thread", "root"), false});
  state.toggleUrgent();
  // White space at both ends goes; the line break inside the message has to survive.
  state.setDraft("  hello\n@ann  \n");
  ASSERT_TRUE(state.canSend(bridge::KeysNeed::ready));
  // The same draft can't be sent while the keys are in another state than ready, so sending
  // depends on more than the text.
  EXPECT_FALSE(state.canSend(bridge::KeysNeed::link));
  const std::optional<OutgoingText> sent = state.send();
  ASSERT_TRUE(sent);
  model::Payload expected;
  expected.kind = model::MessageKind::message;
  expected.text = "hello\n@ann";
  expected.replyTo = "m1";
  expected.threadRoot = "root";
  expected.mentions = std::vector<std::string>{"ann"};
  expected.priority = "urgent";
  // Comparing whole payloads also catches a field that should have been left out.
  EXPECT_EQ(sent->payload, expected);
  // Back to the plain state before anything is sent.
  EXPECT_EQ(state.draft(), "");
  EXPECT_FALSE(state.replying());
  EXPECT_FALSE(state.urgent());
  EXPECT_FALSE(world.stored.contains("draft:me:r1:root"));

  // No mentions: the field is absent.
  world.mentioned.clear();
  state.setDraft("plain");
  model::Payload plain;
  plain.kind = model::MessageKind::message;
  plain.text = "plain";
  plain.threadRoot = "root";
  // Neither the reply target nor the urgency carries over from the message before. The thread root
  // does, because it belongs to the composer and not to one message.
  EXPECT_EQ(state.send()->payload, plain);
}

TEST(ComposerStateRules, EditsCarryOnlyTheirTarget) {
  ComposerWorld world;
  ComposerState state("r1", std::nullopt, world.host());
  // Switched on before the edit, to show further down that an edit doesn't send a priority even
  // so.
  state.toggleUrgent();
  // Taking an edit replaces the draft with the line's text, and the stored draft with it.
  ASSERT_TRUE(state.takeReplyRequest({"r1", composerLine("m2", "me", "old text"), true}));
  EXPECT_EQ(state.draft(), "old text");
  EXPECT_EQ(world.stored["draft:me:r1:"], "old text");
  EXPECT_TRUE(state.urgent());  // the red border stays
  state.toggleUrgent();         // the toggle is disabled while editing
  EXPECT_TRUE(state.urgent());
  EXPECT_EQ(state.placeholder("General"), QStringLiteral("Edit message"));
  EXPECT_EQ(state.sendLabel(), QStringLiteral("Save"));
  EXPECT_EQ(state.bannerTitle(nullptr), QStringLiteral("Editing your message"));
  state.setDraft("new text ");
  const std::optional<OutgoingText> sent = state.send();
  ASSERT_TRUE(sent);
  model::Payload expected;
  expected.kind = model::MessageKind::edit;
  expected.text = "new text";
  expected.target = "m2";
  // The edit names the changed message in target and is trimmed like a new one; mentions, priority
  // and thread root stay unset.
  EXPECT_EQ(sent->payload, expected);
  EXPECT_FALSE(state.urgent());
  EXPECT_FALSE(state.editing());
}

TEST(ComposerStateRules, ReplyRequestsGoToTheirComposer) {
  struct RequestCase {
    const char* name;
    ReplyRequest request;
    bool roomComposer;
    bool threadComposer;
  };
  // A reply is taken only by the composer whose thread matches the line's, with no thread meaning
  // the room. An edit is taken by both composers of its room, whatever thread the line is in, and
  // a request for another room by neither.
  const std::vector<RequestCase> cases = {
      {"a reply to a line in no thread", {"r1", composerLine("m1", "ann", "a"), false}, true, false},
      {"a reply to a thread line", {"r1", composerLine("m1", "ann", "a", "root"), false}, false, true},
      {"an edit of a thread line", {"r1", composerLine("m1", "me", "a", "root"), true}, true, true},
      {"another room", {"r2", composerLine("m1", "ann", "a"), false}, false, false},
  };
  for (std::size_t index = 0; index < cases.size(); ++index) {
    // Fresh composers for each row, so a request taken in one can't affect the next.
    ComposerWorld world;
    ComposerState room("r1", std::nullopt, world.host());
    ComposerState thread("r1", "root", world.host());
    EXPECT_EQ(room.takeReplyRequest(cases[index].request), cases[index].roomComposer) << cases[index].name;
    EXPECT_EQ(thread.takeReplyRequest(cases[index].request), cases[index].threadComposer) << cases[index].name;
  }
}

TEST(ComposerStateRules, ReplyAndEditReplaceEachOtherAndCancel) {
  ComposerWorld world;
  ComposerState state("r1", std::nullopt, world.host());
  state.setDraft("draft");
  state.takeReplyRequest({"r1", composerLine("m1", "ann", "question"), false});
  // A reply leaves what was typed alone, unlike an edit, which overwrites it.
  EXPECT_EQ(state.draft(), "draft");
  // The title uses the name lookup passed in, not the raw user id.
  EXPECT_EQ(state.bannerTitle([](const std::string&) { return std::string("Ann"); }), QStringLiteral("Replying to Ann"));
  EXPECT_EQ(state.bannerPreview(), QStringLiteral("question"));
  state.cancelReplyOrEdit();
  EXPECT_EQ(state.draft(), "draft");  // cancelling a reply keeps the draft
  EXPECT_FALSE(state.replying());

  state.takeReplyRequest({"r1", composerLine("m1", "ann", "question"), false});
  state.takeReplyRequest({"r1", composerLine("m2", "me", "mine"), true});
  // Reply and edit are never active together: taking one ends the other, in this order and in the
  // reverse one below.
  EXPECT_FALSE(state.replying());
  ASSERT_TRUE(state.editing());
  state.takeReplyRequest({"r1", composerLine("m3", "ann", "again"), false});
  EXPECT_FALSE(state.editing());
  // The edit loads "mine" into the draft, so the cancel that follows has a text to clear.
  state.takeReplyRequest({"r1", composerLine("m2", "me", "mine"), true});
  state.cancelReplyOrEdit();
  EXPECT_EQ(state.draft(), "");  // cancelling an edit empties the draft
  EXPECT_FALSE(world.stored.contains("draft:me:r1:"));

  // Previews of lines without text.
  model::Line gif = composerLine("m4", "ann", "");
  // The text of this line is empty, so the preview falls to the GIF.
  gif.payload->gif = model::GifRef{"g", "https://example.org/g.gif", 1, 1, std::nullopt};
  state.takeReplyRequest({"r1", gif, false});
  EXPECT_EQ(state.bannerPreview(), QStringLiteral("GIF"));
  state.takeReplyRequest({"r1", composerLine("m5", "ann", std::nullopt), false});
  EXPECT_EQ(state.bannerPreview(), QString());
}

TEST(ComposerStateRules, RefusedSendComesBackIntoAnEmptyDraft) {
  ComposerWorld world;
  ComposerState state("r1", std::nullopt, world.host());
  state.takeReplyRequest({"r1", composerLine("m1", "ann", "q"), false});
  state.toggleUrgent();
  state.setDraft("answer");
  const std::optional<OutgoingText> sent = state.send();
  ASSERT_TRUE(sent);
  // By now send() has cleared the composer, so the draft, the reply target and the urgency must
  // all be recovered from the returned value.
  state.restoreRefused(*sent);
  EXPECT_EQ(state.draft(), "answer");
  EXPECT_EQ(world.stored["draft:me:r1:"], "answer");
  ASSERT_TRUE(state.replying());
  EXPECT_EQ(state.replying()->msgId, "m1");
  EXPECT_TRUE(state.urgent());

  // Once the user wrote something new, a late refusal leaves it alone.
  const std::optional<OutgoingText> again = state.send();
  // Typing between the send and its refusal is what makes the restore give way.
  state.setDraft("next");
  state.restoreRefused(*again);
  EXPECT_EQ(state.draft(), "next");
  // The restore is all or nothing: the old reply target must not attach itself to the new text.
  EXPECT_FALSE(state.replying());
}

TEST(ComposerStateRules, MentionQueries) {
  // The query runs from the last @ to the end of the draft. That @ must start the draft or follow
  // white space, so "mail@example" has none, and any white space after it ends the query. Unicode
  // spaces count as white space on both sides.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"@", ""},
      {"a @", ""},
      {"hi @jo", "jo"},
      {"@jo hn", std::nullopt},
      {"mail@example", std::nullopt},
      {"no at sign", std::nullopt},
      {"one @a two @bo", "bo"},
      {"tab\t@x", "x"},
      {"nbsp\u00A0@x", "x"},
      {"ideographic\u3000@x", "x"},
      {"@jo\u3000", std::nullopt},
      {"@jos\u00E9", "jos\u00E9"},
  };
  // An empty query differs from none: a lone @ already asks for suggestions.
  for (const auto& [draft, expected] : cases) EXPECT_EQ(mentionQuery(draft), expected) << draft;
}

TEST(ComposerStateRules, InsertMentionReplacesTheQuery) {
  ComposerWorld world;
  ComposerState state("r1", std::nullopt, world.host());
  state.setDraft("hey @jo");
  state.insertMention("john");
  // The partial handle is replaced as a whole, and the added space ends the query so that typing
  // can go on.
  EXPECT_EQ(state.draft(), "hey @john ");
  EXPECT_EQ(world.stored["draft:me:r1:"], "hey @john ");
  state.setDraft("no handle");
  // With no query in the draft there is nothing to replace, so the call changes nothing.
  state.insertMention("john");
  EXPECT_EQ(state.draft(), "no handle");
  state.appendEmoji("\U0001F389");
  // The emoji is added directly at the end, with no space in front.
  EXPECT_EQ(state.draft(), "no handle\U0001F389");
}

TEST(ComposerStateRules, PlaceholdersAndLabels) {
  ComposerWorld world;
  ComposerState room("r1", std::nullopt, world.host());
  EXPECT_EQ(room.placeholder("General"), QStringLiteral("Message General"));
  // Without a room name the placeholder drops the name together with the space before it.
  EXPECT_EQ(room.placeholder(std::nullopt), QStringLiteral("Message"));
  ComposerState thread("r1", "root", world.host());
  // In a thread the room name is ignored.
  EXPECT_EQ(thread.placeholder("General"), QStringLiteral("Reply in thread"));
  EXPECT_EQ(room.sendLabel(), QStringLiteral("Send"));
  EXPECT_EQ(room.urgentLabel(), QStringLiteral("Send as urgent"));
  room.toggleUrgent();
  // Switching urgency on changes both labels: the send button names the action and the toggle its
  // state.
  EXPECT_EQ(room.sendLabel(), QStringLiteral("Send as urgent"));
  EXPECT_EQ(room.urgentLabel(), QStringLiteral("Urgent: on"));
}

TEST(ComposerStateRules, MentionChipsShowTheFirstEight) {
  std::vector<std::string> twelve;
  for (int index = 0; index < 12; ++index) twelve.push_back("u" + std::to_string(index));
  // The first eight are kept in the order given: u0 to u7 out of u0 to u11.
  const std::vector<std::string> shown = visibleMentionChips(twelve);
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown.front(), "u0");
  EXPECT_EQ(shown.back(), "u7");
  EXPECT_EQ(visibleMentionChips({"a", "b"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(visibleMentionChips({}).empty());
}

TEST(ComposerStateRules, ReplyChannelReachesEveryComposerOnScreen) {
  ComposerWorld world;
  ComposerState room("r1", std::nullopt, world.host());
  ComposerState thread("r1", "root", world.host());
  ReplyChannel channel;
  std::vector<std::string> focused;
  QObject::connect(&channel, &ReplyChannel::replyTo, [&](const ReplyRequest& request) {
    // Every composer hears every request; the result of takeReplyRequest decides which of them
    // reacts, so a request for another thread doesn't move the focus.
    if (room.takeReplyRequest(request)) focused.push_back("room");
  });
  QObject::connect(&channel, &ReplyChannel::replyTo, [&](const ReplyRequest& request) {
    if (thread.takeReplyRequest(request)) focused.push_back("thread");
  });
  QSignalSpy posted(&channel, &ReplyChannel::replyTo);
  channel.post({"r1", composerLine("m1", "ann", "x", "root"), false});
  // The handlers run inside post(), so their effect can be checked straight after it.
  EXPECT_EQ(focused, (std::vector<std::string>{"thread"}));
  channel.post({"r1", composerLine("m2", "me", "mine", "root"), true});
  // The edit reaches both composers, and the room comes first because it was connected first.
  EXPECT_EQ(focused, (std::vector<std::string>{"thread", "room", "thread"}));
  EXPECT_EQ(posted.count(), 2);
  // Both composers hold the edited text, each under its own draft key, since their threads differ.
  EXPECT_EQ(room.draft(), "mine");
  EXPECT_EQ(thread.draft(), "mine");
}

TEST(ComposerStateRules, ThreadBinding) {
  // The two functions are inverses, with nullopt on either side meaning that no thread is open.
  EXPECT_EQ(threadBinding(std::nullopt), std::nullopt);
  EXPECT_EQ(threadBinding(std::string("m1")), ThreadID{"m1"});
  EXPECT_EQ(threadFromBinding(ThreadID{"m2"}), "m2");
  EXPECT_EQ(threadFromBinding(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::desktop
