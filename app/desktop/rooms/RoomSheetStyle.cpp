/*
 * Lays out the room sheets' columns and draws their small controls: a label that cuts its text to
 * fit, a button and a switch. The button and the switch hold a plain pointer to the appearance,
 * which must outlive them, and resolve their colours in each paint, so a repaint is enough to
 * change them. The label keeps its whole text apart from the shown one and cuts it again at each
 * resize.
 */
#include "app/desktop/rooms/RoomSheetStyle.h"

#include <algorithm>

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {

QVBoxLayout* sheetColumn(QDialog* sheet, const QString& title) {
  sheet->setWindowTitle(title);
  sheet->setAccessibleName(title);
  auto* column = new QVBoxLayout(sheet);
  // No side margins: the search and button rows below inset themselves by 20.
  column->setContentsMargins(0, 12, 0, 12);
  column->setSpacing(8);
  auto* heading = new QLabel(title, sheet);
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(textFont(look::TextStyle::headline));
  heading->setAlignment(Qt::AlignHCenter);
  column->addWidget(heading);
  return column;
}

QLineEdit* addPeopleSearch(QVBoxLayout* column, QWidget* parent) {
  auto* search = new QLineEdit(parent);
  search->setPlaceholderText(QStringLiteral("Search people"));
  search->setAccessibleName(QStringLiteral("Search people"));
  search->setClearButtonEnabled(true);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(20, 0, 20, 0);
  searchRow->addWidget(search);
  column->addLayout(searchRow);
  return search;
}

QPushButton* addSheetButtons(QVBoxLayout* column, QDialog* sheet, const QString& confirmText) {
  const SheetButtons buttons = makeSheetButtons(sheet, confirmText);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setContentsMargins(20, 0, 20, 0);
  buttonRow->addWidget(buttons.box);
  column->addLayout(buttonRow);
  return buttons.confirm;
}

// The text goes through setFullText rather than QLabel's constructor, so that it is flattened to
// one line and cut from the start.
LineLabel::LineLabel(QString text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFullText(std::move(text));
}

// QLabel's own text holds only the cut form; the whole text stays in full_, for the size hint and
// the accessible name. A carriage return followed by a line feed becomes two spaces.
void LineLabel::setFullText(QString text) {
  // One line: a line break from someone's name shows as a space.
  text.replace(QChar::LineFeed, QChar::Space).replace(QChar::CarriageReturn, QChar::Space);
  full_ = std::move(text);
  setAccessibleName(full_);
  elide();
  // The size hint follows full_, not the shown text, so the layout has to be told to ask for it
  // again.
  updateGeometry();
}

// A minimum width of zero lets a layout squeeze the label; QLabel's own minimum would follow the
// shown text and hold the row wide.
QSize LineLabel::minimumSizeHint() const { return {0, fontMetrics().height()}; }

QSize LineLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  // One pixel is spare: without margins, a text 80 wide asks for 81, and at that width it is shown
  // whole.
  return {fontMetrics().horizontalAdvance(full_) + margins.left() + margins.right() + 1,
          fontMetrics().height() + margins.top() + margins.bottom()};
}

void LineLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

// Cuts from full_ and not from the shown text, so the lost end comes back when the label widens.
void LineLabel::elide() { setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width()))); }

// The symbol's name is copied, so the caller's view need not outlive the call. The accessible name
// is taken from the text here only: whoever changes the text later must set the name too.
FormButton::FormButton(const look::CurrentAppearance* appearance, const QString& text, Role role,
                       std::string_view symbol, QWidget* parent)
    : QPushButton(text, parent), appearance_(appearance), role_(role), symbol_(symbol) {
  setAccessibleName(text);
  setFlat(true);
  // In a dialog an auto-default button can be pressed by Return, which belongs to the sheet's
  // confirming button.
  setAutoDefault(false);
  setCursor(Qt::PointingHandCursor);
  setFont(textFont(look::TextStyle::body));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// The 22 for a symbol must match the step paintEvent takes past it: 16 of icon and 6 of gap. A
// text 60 wide with a symbol asks for 22 + 60 + 4 = 86; a font 16 high gives 24, so the least
// height of 26 holds.
QSize FormButton::sizeHint() const {
  const QFontMetrics metrics(font());
  const int symbolWidth = symbol_.empty() ? 0 : 22;
  return {symbolWidth + metrics.horizontalAdvance(text()) + 4, std::max(26, metrics.height() + 8)};
}

void FormButton::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Disabled is tested first, so a disabled destructive button is muted and not in the danger
  // colour.
  const look::DynamicColor& colour = !isEnabled()                 ? look::Palette::secondaryText
                                     : role_ == Role::destructive ? look::Palette::danger
                                                                  : look::Palette::accent;
  const QColor ink = resolved(appearance_, colour);
  // Set before any drawing, so that the icon and the text dim together while pressed.
  if (isDown()) painter.setOpacity(0.6);
  int x = 0;
  if (!symbol_.empty()) {
    const QPixmap icon = symbolPixmap(symbol_, ink, 16, devicePixelRatioF());
    painter.drawPixmap(QPoint(x, (height() - 16) / 2), icon);
    x += 22;
  }
  painter.setPen(ink);
  painter.setFont(font());
  painter.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - x));
}

SwitchBox::SwitchBox(const look::CurrentAppearance* appearance, const QString& accessibleName, QWidget* parent)
    : QCheckBox(parent), appearance_(appearance) {
  setAccessibleName(accessibleName);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize SwitchBox::sizeHint() const { return {38, 22}; }

// The whole rectangle takes the click, as the capsule is painted here and need not lie where the
// style would put a check box's indicator.
bool SwitchBox::hitButton(const QPoint& position) const { return rect().contains(position); }

// At 38 by 22 the track runs from 1 to 37 across and from 2 to 20 down, so the knob is 18 - 4 = 14
// wide. Its left edge is at 3 when off and at 37 - 2 - 14 = 21 when on, a gap of 2 at either end.
void SwitchBox::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track = QRectF(rect()).adjusted(1, 2, -1, -2);
  RoundedSurface surface;
  surface.radius = RoundedSurface::kCapsule;
  surface.fill = resolved(appearance_, isChecked() ? look::Palette::accent : look::Palette::fill);
  surface.border = QPen(resolved(appearance_, look::Palette::line), 1);
  if (!isEnabled()) painter.setOpacity(0.5);
  surface.paint(painter, track);
  const qreal knob = track.height() - 4;
  const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(Qt::white));
  painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
  if (hasFocus()) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
    // The ring is the track grown by 1 on each side, so its radius grows by 1 too and its ends
    // stay round.
    painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
  }
}

// The label takes all the spare width, which pushes the switch to the trailing edge. The switch
// has no text of its own, so the same label also becomes its accessible name.
SwitchBox* addSwitchRow(QVBoxLayout* rows, const look::CurrentAppearance* appearance, const QString& label,
                        QWidget* parent) {
  auto* line = new QHBoxLayout;
  line->setContentsMargins(0, 0, 0, 0);
  auto* text = new LineLabel(label, parent);
  text->setFont(textFont(look::TextStyle::body));
  line->addWidget(text, 1);
  auto* box = new SwitchBox(appearance, label, parent);
  line->addWidget(box);
  rows->addLayout(line);
  return box;
}

}  // namespace corvane::app::desktop
