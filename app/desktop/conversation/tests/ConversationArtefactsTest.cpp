// Renders the conversation's small parts offscreen, light and dark, as PNG files under the build
// folder's screenshots/: dividers, a system line, bubbles laid out by the bubble layout with quotes
// and file chips, the welcome card and the typing row.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimeZone>
#include <QVBoxLayout>

#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/conversation/BubbleLayout.h"
#include "app/desktop/conversation/FileChip.h"
#include "app/desktop/conversation/ListMarks.h"
#include "app/desktop/conversation/Quote.h"
#include "app/desktop/conversation/RoomWelcome.h"
#include "app/desktop/conversation/TypingRow.h"
#include "app/desktop/testing/OffscreenWidgets.h"
#include "app/look/Color.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

// Any appearance other than dark gives "light". The word ends up in the picture's file name, so
// the two runs write parts-light.png and parts-dark.png side by side.
const char* artefactAppearanceName(look::Appearance appearance) {
  return appearance == look::Appearance::dark ? "dark" : "light";
}

// A bubble as the message row fills it: the bubble layout over a rounded background.
class ArtefactBubble final : public QWidget {
 public:
  ArtefactBubble(bool mine, look::Appearance appearance, QWidget* parent) : QWidget(parent), mine_(mine), appearance_(appearance) {
    layout_ = new BubbleLayout(6, this);
    // The 12 on the left and right is what the geometry checks at the end of the test count on;
    // change them together.
    layout_->setContentsMargins(12, 8, 12, 8);
    // Narrower than the 460 wide sheet, so the left and right alignment of the two bubbles can be
    // seen.
    setMaximumWidth(360);
  }
  BubbleLayout* bubbleLayout() const { return layout_; }
  QColor foreground() const {
    return (mine_ ? look::Palette::mineText : look::Palette::text).resolve(appearance_);
  }

 protected:
  // Only the rounded shape is filled. The corners outside it stay unpainted and show the sheet's
  // canvas colour.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 18, 18);
    if (mine_) {
      // This fill is resolved against the bubble's rectangle, so it has to be worked out at paint
      // time, when the size is known. The other fill needs the appearance alone.
      painter.fillPath(path, look::Palette::mineBubble.resolve(appearance_, QRectF(rect())));
    } else {
      painter.fillPath(path, look::Palette::otherBubble.resolve(appearance_));
    }
  }

 private:
  bool mine_;
  look::Appearance appearance_;
  BubbleLayout* layout_;
};

// Plain text keeps Qt from reading markup into the words, and wrapping lets a long message grow
// downwards within the bubble's maximum width. The parent owns the label.
QLabel* artefactText(const QString& text, const QFont& font, const QColor& colour, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(font);
  setTextColor(label, colour);
  return label;
}

class ConversationArtefacts : public ::testing::TestWithParam<look::Appearance> {};

TEST_P(ConversationArtefacts, Parts) {
  const look::Appearance appearance = GetParam();
  // The parts paint in the application's appearance.
  const desktop::testing::AppearanceScope scope(appearance);
  const look::CurrentAppearance current;
  // Declared after the scope and the current appearance, so it is destroyed before them, together
  // with the child widgets that were handed the current appearance. It owns the parts made with
  // new below.
  QWidget sheet;
  sheet.setAutoFillBackground(true);
  QPalette palette = sheet.palette();
  palette.setColor(QPalette::Window, look::Palette::canvas.resolve(appearance));
  sheet.setPalette(palette);
  auto* column = new QVBoxLayout(&sheet);
  column->setSpacing(0);

  model::RoomSummary room;
  room.roomId = "r1";
  room.type = model::RoomType::channel;
  room.historyMode = "from-join";
  column->addWidget(new RoomWelcome(welcomeText(room, "Launch", std::string("Everything about the launch")), nullptr,
                                    current, &sheet));
  // A fixed moment, UTC and English keep the divider's wording independent of the machine. The
  // context stands at 12:00 and the divider at 09:00 on the same date.
  const look::DateContext dates{QDateTime(QDate(2024, 5, 1), QTime(12, 0), QTimeZone::utc()), QTimeZone::utc(),
                                QLocale(QLocale::English)};
  column->addWidget(
      new DayDivider(QDateTime(QDate(2024, 5, 1), QTime(9, 0), QTimeZone::utc()), dates, current, &sheet));
  model::Line system;
  model::Payload notice;
  notice.kind = model::MessageKind::system;
  notice.text = "Ann added Bob to the channel";
  system.payload = notice;
  column->addWidget(new SystemLine(system, current, &sheet));

  // The order of the additions is the order of the labels among the children, and the time must
  // come last because the final checks pick the last label found.
  auto* other = new ArtefactBubble(false, appearance, &sheet);
  other->bubbleLayout()->addWidget(
      new Quote({QStringLiteral("Bob"), QStringLiteral("Can someone send the final report?")}, false,
                other->foreground(), current, other));
  other->bubbleLayout()->addWidget(new FileChip({"f1", "k", "s", "report-2024.pdf", 2'450'000, "application/pdf"},
                                                false, other->foreground(), current, QLocale(QLocale::English), other));
  other->bubbleLayout()->addWidget(artefactText(QStringLiteral("Here it is, with the numbers from last week."),
                                                textFont(look::TextStyle::body), other->foreground(), other));
  other->bubbleLayout()->addWidget(artefactText(QStringLiteral("9:41 AM"), textFont(look::TextStyle::caption2),
                                                look::Palette::secondaryText.resolve(appearance), other));
  // The alignment lets the bubble keep its own width; without it the column would stretch it.
  column->addWidget(other, 0, Qt::AlignLeft);

  column->addWidget(new NewMessagesDivider(&sheet));

  auto* mine = new ArtefactBubble(true, appearance, &sheet);
  mine->bubbleLayout()->addWidget(new Quote({QStringLiteral("Ann"), QStringLiteral("\U0001F4CE report-2024.pdf")}, true,
                                            mine->foreground(), current, mine));
  mine->bubbleLayout()->addWidget(
      artefactText(QStringLiteral("Thanks!"), textFont(look::TextStyle::body), mine->foreground(), mine));
  // The time here is a fainter form of the bubble's own text colour, because it lies on the mine
  // fill, where the other bubble takes the palette's secondary colour.
  mine->bubbleLayout()->addWidget(artefactText(QStringLiteral("edited · 9:45 AM"), textFont(look::TextStyle::caption2),
                                               look::withOpacity(mine->foreground(), 0.65), mine));
  column->addWidget(mine, 0, Qt::AlignRight);

  TypingSource typing;
  // Both the mark and the clock return this one instant, so ann's mark has an age of zero however
  // slowly the test runs. She also differs from "me".
  const kit::MonotonicInstant now = kit::MonotonicInstant{} + std::chrono::hours{1};
  typing.marks = [now] { return std::map<std::string, kit::MonotonicInstant>{{"ann", now}}; };
  typing.me = [] { return std::string("me"); };
  typing.now = [now] { return now; };
  column->addWidget(new TypingRow(typing, current, &sheet));
  // Takes up the spare height at the bottom, such as the 20 added below, so the parts are not
  // pulled apart.
  column->addStretch(1);

  sheet.resize(460, sheet.sizeHint().height() + 20);
  sheet.show();
  // Lays the sheet out at once instead of waiting for the event loop, so the picture and the
  // geometry read below use final positions.
  sheet.layout()->activate();
  const QImage image = sheet.grab().toImage();
  const QString folder = QString::fromUtf8(corvane::build_paths::screenshots_dir) + QStringLiteral("/conversation");
  // Saving does not create folders, so this must come first. It also succeeds when the folder
  // already exists.
  QDir().mkpath(folder);
  const QString path = folder + QStringLiteral("/parts-%1.png").arg(artefactAppearanceName(appearance));
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_GT(QFileInfo(path).size(), 0);
  // The time line of the other person's bubble sits at the bubble's trailing edge.
  const QLabel* time = other->findChildren<QLabel*>().back();
  // QRect's right() is the last pixel inside, hence the extra 1: in a bubble 300 wide, the label
  // ends at 300 - 12 - 1 = 287.
  EXPECT_EQ(time->geometry().right(), other->width() - 12 - 1);
  // A label stretched over the full content width would also pass the check above, but it would
  // start at 12. Starting further right shows that it was moved to the edge.
  EXPECT_GT(time->geometry().left(), 12);
}

INSTANTIATE_TEST_SUITE_P(Appearances, ConversationArtefacts,
                         ::testing::Values(look::Appearance::light, look::Appearance::dark));

}  // namespace
}  // namespace corvane::app::desktop
