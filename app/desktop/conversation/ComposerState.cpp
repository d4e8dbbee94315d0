/*
 * Keeps one composer's draft, reply or edit, and urgent flag, and derives payloads and labels from
 * them. Draft changes go through setDraft, whose draftChanged updates the host's store and spaces
 * out typing signals. send moves the state into an OutgoingText and resets the composer;
 * restoreRefused takes that object to put it back. Host callbacks may be unset, so each is tested
 * before it is called.
 */
#include "app/desktop/conversation/ComposerState.h"

#include <algorithm>

#include <QLocale>
#include <QTextBoundaryFinder>

#include "app/kit/service/APIPath.h"
#include "app/look/Utf8Text.h"
#include "app/model/values/TextLimits.h"

namespace corvane::app::desktop {

namespace {

// The text without white space and new lines at both ends; inner new lines stay.
std::string trimmedDraft(const std::string& text) { return look::utf8Text(text).trimmed().toStdString(); }

// The user-perceived characters of the text, in order.
QStringList graphemeClusters(const QString& text) {
  QStringList clusters;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  // The finder starts at position 0 and returns -1 once past the end, so each step closes the
  // cluster that began at the previous boundary.
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) clusters.push_back(text.mid(start, end - start));
    start = end;
  }
  return clusters;
}

bool isWhiteCluster(const QString& cluster) {
  if (cluster.isEmpty()) return false;
  // A character outside the basic plane takes two UTF-16 units, so a surrogate pair is joined
  // before its class is looked up.
  const char32_t first = cluster.at(0).isHighSurrogate() && cluster.size() > 1
                             ? QChar::surrogateToUcs4(cluster.at(0), cluster.at(1))
                             : cluster.at(0).unicode();
  return QChar::isSpace(first);
}

// The index of the last cluster that is "@" alone; -1 when there is none.
qsizetype lastAtCluster(const QStringList& clusters) {
  for (qsizetype index = clusters.size() - 1; index >= 0; --index) {
    // Compares whole clusters, so an "@" carrying a combining mark does not count.
    if (clusters.at(index) == QLatin1String("@")) return index;
  }
  return -1;
}

}  // namespace

std::string draftKey(const std::string& user, const std::string& room, const std::optional<std::string>& threadRoot) {
  // User "u1" and room "r1" without a thread give "draft:u1:r1:".
  return "draft:" + kit::percentEncodeSegment(user) + ":" + kit::percentEncodeSegment(room) + ":" + kit::percentEncodeSegment(threadRoot.value_or(""));
}

std::vector<std::string> visibleMentionChips(const std::vector<std::string>& candidates) {
  // Bounds the end iterator: 3 candidates give 3, 12 give 8.
  const std::size_t shown = std::min(candidates.size(), kMaxMentionChips);
  return {candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(shown)};
}

std::optional<std::string> mentionQuery(const std::string& draft) {
  const QStringList clusters = graphemeClusters(look::utf8Text(draft));
  const qsizetype at = lastAtCluster(clusters);
  if (at < 0) return std::nullopt;
  // An "@" inside a word, as in "a@b", starts no mention. In "hi @an" the "@" is cluster 3 and
  // cluster 2 is a space, so the query becomes "an".
  if (at > 0 && !isWhiteCluster(clusters.at(at - 1))) return std::nullopt;
  QString query;
  for (qsizetype index = at + 1; index < clusters.size(); ++index) {
    if (isWhiteCluster(clusters.at(index))) return std::nullopt;
    query += clusters.at(index);
  }
  return query.toStdString();
}

ComposerState::ComposerState(std::string room, std::optional<std::string> threadRoot, ComposerHost host)
    : room_(std::move(room)), threadRoot_(std::move(threadRoot)), host_(std::move(host)) {}

std::string ComposerState::currentDraftKey() const {
  const std::optional<std::string> user = host_.userId ? host_.userId() : std::nullopt;
  return draftKey(user.value_or(""), room_, threadRoot_);
}

void ComposerState::loadDraft(const std::optional<std::string>& stored) { setDraft(stored.value_or("")); }

void ComposerState::setDraft(std::string text) {
  // An unchanged text neither touches the store nor signals typing. So loading an absent draft
  // into a new composer, whose draft is already empty, removes nothing.
  if (text == draft_) return;
  draft_ = std::move(text);
  draftChanged();
}

void ComposerState::draftChanged() {
  const std::string key = currentDraftKey();
  // Returning here means that clearing the field, as send does, drops the kept draft without
  // signalling typing.
  if (draft_.empty()) {
    if (host_.storeDraft) host_.storeDraft(key, std::nullopt);
    return;
  }
  if (host_.storeDraft) host_.storeDraft(key, draft_);
  const kit::MonotonicInstant now = host_.now ? host_.now() : std::chrono::steady_clock::now();
  // The gap must be exceeded: a change exactly 3 seconds after the last signal time is still held
  // back. The draft itself has already been stored by then.
  if (lastTyping_ && !(now - *lastTyping_ > kTypingSignalGap)) return;
  lastTyping_ = now;
  const bool hasSession = host_.userId && host_.userId().has_value();
  if (hasSession && host_.typing) host_.typing(room_);
}

void ComposerState::toggleUrgent() {
  if (editing_) return;
  urgent_ = !urgent_;
}

bool ComposerState::takeReplyRequest(const ReplyRequest& request) {
  if (request.room != room_) return false;
  const bool inThread = request.line.payload.has_value() && request.line.payload->threadRoot.has_value();
  // Only replies are matched by thread, so a room's main composer and its thread composers don't
  // take each other's; an edit needs just the same room.
  if (!request.edit && inThread != threadRoot_.has_value()) return false;
  if (request.edit) {
    editing_ = request.line;
    replying_.reset();
    const bool hasText = request.line.payload.has_value() && request.line.payload->text.has_value();
    // The edited message's text replaces the current draft, and setDraft stores it like typed
    // text.
    setDraft(hasText ? *request.line.payload->text : std::string());
  } else {
    replying_ = request.line;
    editing_.reset();
  }
  return true;
}

void ComposerState::cancelReplyOrEdit() {
  // While editing, the draft holds the edited message's text, so it goes too; cancelling a reply
  // leaves what was typed.
  if (editing_) setDraft(std::string());
  replying_.reset();
  editing_.reset();
}

std::optional<OutgoingText> ComposerState::send() {
  std::string text = trimmedDraft(draft_);
  // Checked before anything changes, and overLimit reads draft_, so it has to come before the
  // draft is cleared. The keys state is not tested here; canSend covers that.
  if (text.empty() || overLimit()) return std::nullopt;
  setDraft(std::string());
  OutgoingText sent;
  sent.text = text;
  sent.replying = std::move(replying_);
  sent.editing = std::move(editing_);
  sent.urgent = urgent_;
  // Moving from an optional leaves it engaged, so without these resets the composer would still
  // appear to be replying or editing.
  replying_.reset();
  editing_.reset();
  urgent_ = false;

  model::Payload& payload = sent.payload;
  // An edit carries only its text and target; reply, thread, mentions and priority are left to new
  // messages.
  if (sent.editing) {
    payload.kind = model::MessageKind::edit;
    payload.text = text;
    payload.target = sent.editing->msgId;
    return sent;
  }
  payload.kind = model::MessageKind::message;
  payload.text = text;
  if (sent.replying) payload.replyTo = sent.replying->msgId;
  if (threadRoot_) payload.threadRoot = *threadRoot_;
  std::vector<std::string> mentions = host_.mentionsIn ? host_.mentionsIn(text) : std::vector<std::string>{};
  if (!mentions.empty()) payload.mentions = std::move(mentions);
  if (sent.urgent) payload.priority = "urgent";
  return sent;
}

void ComposerState::restoreRefused(const OutgoingText& sent) {
  // Text typed since the send wins over the refused one.
  if (!draft_.empty()) return;
  setDraft(sent.text);
  replying_ = sent.replying;
  editing_ = sent.editing;
  // Urgent may have been on when an edit began, and toggleUrgent can't switch it off during one,
  // so it is not brought back with an edit.
  urgent_ = sent.urgent && !sent.editing;
}

void ComposerState::insertMention(const std::string& handle) {
  const QStringList clusters = graphemeClusters(look::utf8Text(draft_));
  const qsizetype at = lastAtCluster(clusters);
  if (at < 0) return;
  QString before;
  // Everything from the "@" on is dropped: "hi @an" with handle "anna" becomes "hi @anna ". The
  // conditions of mentionQuery are not checked again here.
  for (qsizetype index = 0; index < at; ++index) before += clusters.at(index);
  setDraft(before.toStdString() + "@" + handle + " ");
}

void ComposerState::appendEmoji(const std::string& emoji) { setDraft(draft_ + emoji); }

QString ComposerState::placeholder(const std::optional<std::string>& roomTitle) const {
  if (editing_) return QStringLiteral("Edit message");
  if (threadRoot_) return QStringLiteral("Reply in thread");
  if (roomTitle) return QStringLiteral("Message ") + look::utf8Text(*roomTitle);
  return QStringLiteral("Message");
}

bool ComposerState::canSend(bridge::KeysNeed keys) const {
  return keys != bridge::KeysNeed::link && !trimmedDraft(draft_).empty() && !overLimit();
}

std::optional<qsizetype> ComposerState::overLimit() const {
  const QString trimmed = look::utf8Text(draft_).trimmed();
  if (model::fitsTextLimit(trimmed, model::kMessageTextLimit)) return std::nullopt;
  // Counts UTF-16 units, so an emoji stored as a surrogate pair adds two to the excess.
  return trimmed.size() - model::kMessageTextLimit;
}

QString tooLongNote(qsizetype over) {
  return QStringLiteral("This message is %1 %2 too long to send: a message holds at most 20,000 characters.")
      .arg(QLocale().toString(over), over == 1 ? QStringLiteral("character") : QStringLiteral("characters"));
}

QString ComposerState::bannerTitle(const std::function<std::string(const std::string&)>& personName) const {
  // A reply takes precedence over an edit, in the same order as bannerLine, so title and preview
  // describe one message.
  if (!replying_ && editing_) return QStringLiteral("Editing your message");
  if (!replying_) return {};
  const std::string& user = replying_->user;
  return QStringLiteral("Replying to ") + look::utf8Text(personName ? personName(user) : user);
}

QString ComposerState::bannerPreview() const {
  const std::optional<model::Line>& line = bannerLine();
  if (!line || !line->payload.has_value()) return {};
  const model::Payload& payload = *line->payload;
  // A GIF goes out with an empty text: that reads as no text.
  if (payload.text && !payload.text->empty()) return look::utf8Text(*payload.text);
  if (payload.gif) return QStringLiteral("GIF");
  return {};
}

QString ComposerState::sendLabel() const {
  if (editing_) return QStringLiteral("Save");
  return urgent_ ? QStringLiteral("Send as urgent") : QStringLiteral("Send");
}

QString ComposerState::urgentLabel() const {
  return urgent_ ? QStringLiteral("Urgent: on") : QStringLiteral("Send as urgent");
}

}  // namespace corvane::app::desktop
