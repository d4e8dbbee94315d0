#pragma once
// The composer's state and its rules, without a widget: the draft and where it is kept, the reply
// or edit in progress, the urgent switch, typing signals, sending, and @-mention suggestions. The
// Composer widget binds a host to the model and the settings and draws what this decides.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QString>

#include "app/bridge/SessionRecords.h"
#include "app/desktop/conversation/MessageActions.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/model/values/Line.h"
#include "app/model/values/Payload.h"

namespace corvane::app::desktop {

// A typing signal goes out at most once per more than this.
inline constexpr std::chrono::seconds kTypingSignalGap{3};
// At most this many mention suggestions show.
inline constexpr std::size_t kMaxMentionChips = 8;

// What the composer reaches outside itself.
struct ComposerHost {
  // The signed-in user's id; none without a session.
  std::function<std::optional<std::string>()> userId;
  // The monotonic clock: the typing signals' spacing is a wait, whatever the wall clock does.
  std::function<kit::MonotonicInstant()> now;
  // Keeps the draft under its key; none removes it.
  std::function<void(const std::string& key, const std::optional<std::string>& value)> storeDraft;
  // Tells the room that the user is typing; called only with a session.
  std::function<void(const std::string& room)> typing;
  // The members the text mentions, in order of first mention.
  std::function<std::vector<std::string>(const std::string& text)> mentionsIn;
};

// A text message or edit that left the composer: its payload and what the composer held for it,
// so a send the core refuses can give it back.
struct OutgoingText {
  model::Payload payload;
  std::string text;
  std::optional<model::Line> replying;
  std::optional<model::Line> editing;
  bool urgent = false;
};

// Under the field while the message is longer than a message may be, `over` code units too many.
QString tooLongNote(qsizetype over);
// Under the field after a paste or a drop was cut to fit.
inline constexpr const char* kPasteCutNote = "The pasted text was cut: a message holds at most 20,000 characters.";

// The suggestions shown: the first kMaxMentionChips candidates, in the model's order.
std::vector<std::string> visibleMentionChips(const std::vector<std::string>& candidates);

// "draft:" user ":" room ":" threadRoot, each piece percent-encoded: "/" would open a settings
// group and ":" joins the pieces. An empty user without a session, an empty last piece without a
// thread.
std::string draftKey(const std::string& user, const std::string& room, const std::optional<std::string>& threadRoot);

// The @-query at the end of the text: the characters after its last "@" when that "@" starts the
// text or follows white space and no white space follows it; may be empty. Counted in
// user-perceived characters; white space is Unicode's.
std::optional<std::string> mentionQuery(const std::string& draft);

class ComposerState {
 public:
  ComposerState(std::string room, std::optional<std::string> threadRoot, ComposerHost host);

  const std::string& room() const { return room_; }
  const std::optional<std::string>& threadRoot() const { return threadRoot_; }
  const std::string& draft() const { return draft_; }
  const std::optional<model::Line>& replying() const { return replying_; }
  const std::optional<model::Line>& editing() const { return editing_; }
  bool urgent() const { return urgent_; }

  // The key the draft is kept under now (the session's user may change).
  std::string currentDraftKey() const;

  // The stored draft when the composer appears (none: nothing stored).
  void loadDraft(const std::optional<std::string>& stored);
  // Every change of the draft: kept or removed, and a typing signal now and then.
  void setDraft(std::string text);
  // Flips urgent; nothing while editing.
  void toggleUrgent();
  // True when the request is this composer's: the field then takes the focus.
  bool takeReplyRequest(const ReplyRequest& request);
  void cancelReplyOrEdit();
  // After a GIF went out as the reply: the reply is done, an edit started meanwhile stays.
  void clearReply() { replying_.reset(); }
  // The trimmed draft as a message or an edit, with the composer back to its plain state; none
  // (nothing changed) when the trimmed draft is empty or longer than a message may be.
  std::optional<OutgoingText> send();
  // After the core refused `sent`: its text and reply or edit come back when the draft is still empty.
  void restoreRefused(const OutgoingText& sent);
  // Replaces the text from the last "@" by "@", the handle and a space.
  void insertMention(const std::string& handle);
  // Appends at the end of the draft, wherever the cursor is.
  void appendEmoji(const std::string& emoji);

  // The text field's placeholder; `roomTitle` is the room's title when the room list has it.
  QString placeholder(const std::optional<std::string>& roomTitle) const;
  // A trimmed draft that is not empty and not longer than a message may be, on a device that has
  // its account keys.
  bool canSend(bridge::KeysNeed keys) const;
  // How many UTF-16 code units the trimmed draft has past a message's limit; none while it fits.
  std::optional<qsizetype> overLimit() const;
  std::optional<std::string> mentionQuery() const { return desktop::mentionQuery(draft_); }

  // The reply or edit banner: its line (the reply when there is one, else the edit), title and preview.
  const std::optional<model::Line>& bannerLine() const { return replying_ ? replying_ : editing_; }
  QString bannerTitle(const std::function<std::string(const std::string&)>& personName) const;
  QString bannerPreview() const;
  // "Save", "Send as urgent" or "Send".
  QString sendLabel() const;
  // "Urgent: on" or "Send as urgent".
  QString urgentLabel() const;

 private:
  void draftChanged();

  std::string room_;
  std::optional<std::string> threadRoot_;
  ComposerHost host_;
  std::string draft_;
  std::optional<model::Line> replying_;
  std::optional<model::Line> editing_;
  bool urgent_ = false;
  std::optional<kit::MonotonicInstant> lastTyping_;  // none: the distant past
};

}  // namespace corvane::app::desktop
