// The conversation view's decisions: the read mark at opening, following the last line, and the
// private files of attachment previews.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <set>

#include "app/desktop/conversation/AttachmentPreviews.h"
#include "app/desktop/conversation/RoomViewRules.h"

namespace corvane::app::desktop {
namespace {

model::Line viewLine(std::uint64_t seq, std::string user, std::optional<std::string> threadRoot = std::nullopt) {
  model::Line line;
  line.seq = seq;
  line.msgId = "m" + std::to_string(seq);
  line.user = std::move(user);
  model::Payload payload;
  payload.kind = model::MessageKind::message;
  payload.text = "x";
  payload.threadRoot = std::move(threadRoot);
  line.payload = payload;
  return line;
}

TEST(RoomViewRules, FirstUnreadMark) {
  model::RoomSummary room;
  room.lastSeq = 14;
  EXPECT_EQ(firstUnreadMark(nullptr), std::nullopt);
  EXPECT_EQ(firstUnreadMark(&room), std::nullopt);  // no read mark
  room.readSeq = 10;
  EXPECT_EQ(firstUnreadMark(&room), 10u);
  room.readSeq = 14;
  EXPECT_EQ(firstUnreadMark(&room), std::nullopt);
  room.readSeq = 20;
  EXPECT_EQ(firstUnreadMark(&room), std::nullopt);
}

TEST(RoomViewRules, ThePeopleAConversationShows) {
  model::RoomLog log;
  log.insert(viewLine(1, "ann"));
  model::Line reacted = viewLine(2, "bob", "m1");  // a thread reply: its sender shows in the thread
  reacted.reactions["👍"] = {"cy"};
  log.insert(reacted);
  const std::vector<model::Line> outbox = {viewLine(0, "eve")};
  const std::vector<model::RoomMember> members = {{"dee", "member"}};
  const ConversationPeople shown{&log, &outbox, &members, std::string("pat"), "me"};
  struct Case {
    const char* name;
    std::set<std::string> changed;
    bool shows;
  };
  const std::vector<Case> cases = {
      {"a sender", {"zed", "ann"}, true},
      {"a thread reply's sender", {"bob"}, true},
      {"a reactor", {"cy"}, true},
      {"a member, whose handle marks mentions", {"dee"}, true},
      {"a pending line's sender", {"eve"}, true},
      {"the direct message's partner", {"pat"}, true},
      {"the user", {"me"}, true},
      {"nobody it shows", {"zed", "yan"}, false},
      {"nobody at all", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(showsAnyOf(shown, c.changed), c.shows) << c.name;
  EXPECT_FALSE(showsAnyOf(ConversationPeople{}, {"ann"})) << "a conversation with nothing loaded";
}

TEST(RoomViewRules, TheLogsNewestSeqCountsRecordsThatShowNoLine) {
  EXPECT_EQ(newestSeq(nullptr), 0u);
  model::RoomLog log;
  EXPECT_EQ(newestSeq(&log), 0u);
  const std::vector<bridge::ChatMessage> batch{
      {"r", 1, 1, "dev-a", "ann", "m1", "2024-01-01T00:00:00.000Z", R"({"kind":"message","text":"hi"})"},
      {"r", 2, 1, "dev-b", "bob", "m2", "2024-01-01T00:00:01.000Z",
       R"({"kind":"reaction","target":"m1","emoji":"👍","on":true})"},
      {"r", 3, 1, "dev-a", "ann", "m3", "2024-01-01T00:00:02.000Z", R"({"kind":"room-state","name":"Team"})"}};
  log.mergeMessages(batch, model::Instant{});
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(newestSeq(&log), 3u) << "the reaction and the room state count, though no line shows them";
}

TEST(RoomViewRules, SomethingArrivingWhileOpenIsARiseOfTheNewestSeq) {
  struct Step {
    std::uint64_t newest;
    bool arrived;
  };
  // The first look (an empty log while the room loads) only remembers; a rise arrives, once.
  const Step steps[] = {{0, false}, {0, false}, {2, true}, {2, false}, {1, false}, {2, false}, {5, true}};
  NewestSeqWatch watch;
  for (std::size_t index = 0; index < std::size(steps); ++index) {
    EXPECT_EQ(watch.update(steps[index].newest), steps[index].arrived) << "step " << index;
  }
  NewestSeqWatch opened;
  EXPECT_FALSE(opened.update(7)) << "a room opened with lines: the start marks it, not the watch";
}

const model::Line* lastOf(const std::vector<model::Line>& lines) { return lines.empty() ? nullptr : &lines.back(); }

TEST(RoomViewRules, FollowingTheLastLine) {
  LastLineWatch watch;
  std::vector<model::Line> lines = {viewLine(1, "ann")};
  LastLineChange change = watch.update(lastOf(lines), false, "me");
  EXPECT_FALSE(change.markRead);  // never on first display
  EXPECT_FALSE(change.scrollToEnd);

  change = watch.update(lastOf(lines), true, "me");
  EXPECT_FALSE(change.markRead);  // nothing changed

  lines.push_back(viewLine(2, "ann"));
  change = watch.update(lastOf(lines), false, "me");
  EXPECT_TRUE(change.markRead);  // marks read even away from the end
  EXPECT_FALSE(change.scrollToEnd);

  lines.push_back(viewLine(3, "ann"));
  change = watch.update(lastOf(lines), true, "me");
  EXPECT_TRUE(change.scrollToEnd);

  model::Line mine = viewLine(0, "me");
  mine.msgId = "p1";
  mine.pending = true;
  lines.push_back(mine);
  change = watch.update(lastOf(lines), false, "me");
  EXPECT_TRUE(change.scrollToEnd);  // one's own line scrolls from anywhere

  // A line from someone else arriving before one's pending line does not change the last line.
  lines.insert(lines.end() - 1, viewLine(4, "ann"));
  change = watch.update(lastOf(lines), false, "me");
  EXPECT_FALSE(change.markRead);

  // The pending line replaced by the sent one changes the identity ("out-p1" to "p1").
  lines.back().pending = false;
  change = watch.update(lastOf(lines), false, "me");
  EXPECT_TRUE(change.markRead);
  EXPECT_TRUE(change.scrollToEnd);

  lines.clear();
  change = watch.update(lastOf(lines), false, "me");
  EXPECT_TRUE(change.markRead);
  EXPECT_FALSE(change.scrollToEnd);
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t count = 0; count < times; ++count) text += piece;
  return text;
}

TEST(AttachmentPreviewFiles, FileNames) {
  const std::vector<std::pair<std::string, QString>> cases = {
      {"report/2024.pdf", "report_2024.pdf"},
      {"..", "attachment"},
      {".", "attachment"},
      {"", "attachment"},
      {"/", "_"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"notes.txt", "notes.txt"},
      // NUL would end the name early at the system; control characters are no part of a name.
      {std::string("a\0b.pdf", 7), "a_b.pdf"},
      {"tab\there\r\n.txt\x7F", "tab_here__.txt_"},
      {"next\xC2\x85line", "next_line"},
      {"\xE2\x80\xAE" "fdp.exe", "\u202Efdp.exe"},
      // Over 255 bytes: cut between characters, the extension kept.
      {std::string(300, 'a') + ".pdf", QString(251, u'a') + ".pdf"},
      {std::string(300, 'a'), QString(255, u'a')},
      {std::string(255, 'a'), QString(255, u'a')},
      {repeated("\xC3\xA9", 200) + ".txt", QString(125, QChar(0xE9)) + ".txt"},
      {repeated("\xF0\x9F\x98\x80", 70) + ".png", QString::fromUtf8(repeated("\xF0\x9F\x98\x80", 62)) + ".png"},
      // A "extension" too long to be a type is cut as part of the name.
      {"a." + std::string(300, 'b'), "a." + QString(253, u'b')},
  };
  for (const auto& [name, expected] : cases) {
    const QString fileName = previewFileName(name);
    EXPECT_EQ(fileName, expected) << name;
    EXPECT_LE(fileName.toUtf8().size(), 255) << name;
  }
}

TEST(AttachmentPreviewFiles, WritesPrivateFilesAndRemovesThem) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const AttachmentPreviews previews(root.path() + QStringLiteral("/previews"));
  const std::expected<QString, QString> first = previews.write(QByteArrayLiteral("one"), "report/2024.pdf");
  const std::expected<QString, QString> second = previews.write(QByteArrayLiteral("two"), "report/2024.pdf");
  ASSERT_TRUE(first) << first.error().toStdString();
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);  // two previews never share a file
  EXPECT_EQ(QFileInfo(*first).fileName(), QStringLiteral("report_2024.pdf"));
  QFile file(*first);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArrayLiteral("one"));
  file.close();

  constexpr auto kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;
  EXPECT_EQ(QFileInfo(*first).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser), kOwnerOnly);
  const QFileInfo folder(QFileInfo(*first).absolutePath());
  EXPECT_EQ(folder.permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_EQ(QFileInfo(previews.base()).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  previews.remove(*first);
  EXPECT_FALSE(QFileInfo::exists(*first));
  EXPECT_FALSE(QFileInfo::exists(folder.absoluteFilePath()));
  EXPECT_TRUE(QFileInfo::exists(*second));
  // Anything outside the previews' folders is left alone.
  const QString outside = root.path() + QStringLiteral("/keep.txt");
  QFile keep(outside);
  ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
  keep.close();
  previews.remove(outside);
  EXPECT_TRUE(QFileInfo::exists(outside));
}

TEST(AttachmentPreviewFiles, RefusesABaseOthersCanRead) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString shared = root.path() + QStringLiteral("/shared");
  ASSERT_TRUE(QDir().mkdir(shared, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                       QFile::ExeOther));
  const std::expected<QString, QString> written = AttachmentPreviews(shared).write(QByteArrayLiteral("x"), "a.txt");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), QStringLiteral("\u201Ca.txt\u201D couldn't be saved for the preview."));
  EXPECT_TRUE(QDir(shared).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST(AttachmentPreviewFiles, AFailedWriteLeavesNothing) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  // Folders so deep that the preview's folder can be made but no file of a long name in it: the
  // path would pass the system's limit of 4,096 bytes.
  QString base = root.path();
  while (base.size() < 3'800) base += u'/' + QString(240, u'd');
  base += QStringLiteral("/previews");
  ASSERT_LT(base.size() + 37, 4'095);        // the preview's folder: "/" and a UUID
  ASSERT_GT(base.size() + 37 + 256, 4'095);  // its file: "/" and 255 bytes
  const AttachmentPreviews previews(base);
  const std::expected<QString, QString> written = previews.write(QByteArrayLiteral("x"), std::string(300, 'a'));
  ASSERT_FALSE(written);
  ASSERT_TRUE(QFileInfo(previews.base()).isDir());
  EXPECT_TRUE(QDir(previews.base()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

}  // namespace
}  // namespace corvane::app::desktop
