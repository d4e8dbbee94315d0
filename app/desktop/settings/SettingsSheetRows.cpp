/*
 * Builds the titled cards, row texts, clickable rows and round header buttons of the settings
 * sheet, partly from Qt layouts and partly by painting. A section puts its heading over one card
 * and takes its rows through addRow, which moves them under that card. Page rows and control rows
 * both get their left side from rowText and use the same margins, so their texts line up in a
 * card. What is painted here resolves its colours at each paint, while labels receive theirs
 * through tintLabel. Dialogs are opened by presentSheet, which returns without waiting for them.
 */
#include "app/desktop/settings/SettingsSheetRows.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/desktop/components/FilledPanel.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// The card behind a section's rows, in the fill colour.
constexpr qreal kSectionCardRadius = 16;

// A line 1 high in the line colour, starting 16 in.
class RowDivider final : public QWidget {
 public:
  RowDivider(NotNull<const look::CurrentAppearance> appearance, QWidget* parent)
      : QWidget(parent), appearance_(appearance) {
    setObjectName(QStringLiteral("rowDivider"));
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The 16 matches the left margin of the rows, so the line begins under their text and runs to
    // the card's right edge: in a card 552 wide it covers x from 16 to 551.
    painter.fillRect(QRect(16, 0, width() - 16, 1), resolved(appearance_, look::Palette::line));
  }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
};

// Draws itself completely: a filled circle, the symbol in its middle and a ring while it has the
// keyboard focus. No colour is stored, so a repaint is enough to take up a new appearance.
class HeaderIconButton final : public QAbstractButton {
 public:
  HeaderIconButton(NotNull<const look::CurrentAppearance> appearance, std::string_view symbol, QWidget* parent)
      : QAbstractButton(parent), appearance_(appearance), symbol_(symbol) {
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(resolved(appearance_, look::Palette::fill));
    painter.drawEllipse(QRectF(rect()));
    // The symbol is made for the screen's pixel ratio but centred by its logical size of 12, which
    // puts it at 9, 9 in the 30 × 30 button.
    const QPixmap glyph = symbolPixmap(symbol_, resolved(appearance_, look::Palette::text), 12, devicePixelRatioF());
    painter.drawPixmap(QPointF((width() - 12) / 2.0, (height() - 12) / 2.0), glyph);
    if (hasFocus()) {
      painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
      painter.setBrush(Qt::NoBrush);
      // Moved in by 1 because the pen is centred on the path: 0.75 of its 1.5 lies outside, and at
      // the widget's edge that part would be cut off.
      painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
  }

 private:
  NotNull<const look::CurrentAppearance> appearance_;
  // A view read again at each paint, so the characters must outlive the button, as those of a
  // string literal do.
  std::string_view symbol_;
};

}  // namespace

void presentSheet(QDialog* sheet, std::optional<QSize> minimum) {
  // The larger value wins in each direction, so a sheet's own minimum is never lowered: 520 × 400
  // with a `minimum` of 460 × 520 becomes 520 × 520.
  if (minimum) sheet->setMinimumSize(sheet->minimumSize().expandedTo(*minimum));
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->setWindowModality(Qt::WindowModal);
  // Returns at once, so answers must come through the sheet's signals. The sheet has to be on the
  // heap, and a plain pointer to it is not valid after it has closed.
  sheet->open();
}

SettingsSection::SettingsSection(NotNull<const look::CurrentAppearance> appearance, const QString& title,
                                 std::string_view symbol, QWidget* parent)
    : QWidget(parent),
      appearance_(appearance),
      card_(new FilledPanel(appearance, look::Palette::fill, this, kSectionCardRadius)),
      rows_(new QVBoxLayout(card_)) {
  // SettingsView::section finds a section by this name, so it has to stay equal to the title.
  setAccessibleName(title);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  auto* heading = new QHBoxLayout;
  heading->setContentsMargins(4, 0, 0, 0);
  heading->setSpacing(6);
  QLabel* icon = symbolLabel(appearance, symbol, 13, look::Palette::text, this);
  icon->setFixedSize(13, 13);
  heading->addWidget(icon);
  QLabel* label = plainLabel(title, this);
  label->setFont(textFont(look::TextStyle::body, QFont::Bold));
  tintLabel(appearance, label, look::Palette::text);
  heading->addWidget(label);
  heading->addStretch(1);
  column->addLayout(heading);
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  column->addWidget(card_);
}

// The divider goes in just before its row, so a card's first row is added undivided; three rows,
// the last two divided, give two dividers.
void SettingsSection::addRow(QWidget* row, bool divided) {
  if (divided) {
    rows_->addWidget(new RowDivider(appearance_, card_));
    ++dividers_;
  }
  // The card owns the row from here on, so callers can pass one made without a parent.
  row->setParent(card_);
  rows_->addWidget(row);
}

QWidget* rowText(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& subtitle,
                 QWidget* parent) {
  auto* text = new QWidget(parent);
  // Presses on the text go to the widget under it, which lets the whole of a PageRow act as one
  // button.
  text->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* column = new QVBoxLayout(text);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* heading = new WrappingText(title, text);
  heading->setObjectName(QStringLiteral("rowTitle"));
  heading->setFont(pixelFont(14, QFont::DemiBold));
  tintLabel(appearance, heading, look::Palette::text);
  column->addWidget(heading);
  if (!subtitle.isEmpty()) {
    auto* below = new WrappingText(subtitle, text);
    below->setObjectName(QStringLiteral("rowSubtitle"));
    below->setFont(textFont(look::TextStyle::callout));
    tintLabel(appearance, below, look::Palette::secondaryText);
    column->addWidget(below);
  }
  return text;
}

PageRow::PageRow(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& subtitle,
                 QWidget* parent)
    : QAbstractButton(parent),
      appearance_(appearance),
      value_(plainLabel({}, this)),
      chevron_(symbolLabel(appearance, "chevron.right", 11, look::Palette::tertiaryText, this)) {
  chevron_->setFixedSize(11, 11);
  // The button keeps the title as its text, but paintEvent does not draw it; what is seen is the
  // label made by rowText.
  setText(title);
  setAccessibleName(title);
  setObjectName(QStringLiteral("pageRow"));
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(16, 12, 16, 12);
  line->setSpacing(16);
  line->addWidget(rowText(appearance, title, subtitle, this), 1);
  line->addSpacing(12);
  auto* end = new QHBoxLayout;
  end->setSpacing(8);
  value_->setObjectName(QStringLiteral("rowValue"));
  value_->setFont(textFont(look::TextStyle::body));
  value_->setAttribute(Qt::WA_TransparentForMouseEvents);
  tintLabel(appearance, value_, look::Palette::secondaryText);
  // Hidden, the label takes no room, so the chevron stands alone until setValue brings a text.
  value_->hide();
  chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
  end->addWidget(value_);
  end->addWidget(chevron_);
  line->addLayout(end);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PageRow::setValue(const QString& value) {
  value_->setText(value);
  value_->setAccessibleName(value);
  value_->setVisible(!value.isEmpty());
}

// Asks whether the label would show if the row did, so the value is also right while the sheet is
// not on screen.
QString PageRow::value() const { return value_->isVisibleTo(this) ? value_->text() : QString(); }

QSize PageRow::sizeHint() const { return layout()->sizeHint(); }

QSize PageRow::minimumSizeHint() const { return {layout()->minimumSize().width(), sizeHint().height()}; }

// The layout answers for the wrapped text: a narrower row breaks its title into more lines and
// asks for more height.
int PageRow::heightForWidth(int width) const { return layout()->heightForWidth(width); }

// Only the focus ring is painted here. The card's fill shows through behind the row, and the
// labels paint themselves.
void PageRow::paintEvent(QPaintEvent*) {
  if (!hasFocus()) return;
  QPainter painter(this);
  painter.setPen(QPen(resolved(appearance_, look::Palette::accent), 1.5));
  painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
}

QWidget* controlRow(NotNull<const look::CurrentAppearance> appearance, const QString& title, const QString& subtitle,
                    QWidget* control, QWidget* parent) {
  auto* row = new QWidget(parent);
  row->setObjectName(QStringLiteral("controlRow"));
  row->setAccessibleName(title);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(16, 12, 16, 12);
  line->setSpacing(16);
  line->addWidget(rowText(appearance, title, subtitle, row), 1);
  line->addSpacing(12);
  // The row becomes the control's owner.
  control->setParent(row);
  line->addWidget(control, 0, Qt::AlignVCenter);
  return row;
}

QAbstractButton* headerIconButton(NotNull<const look::CurrentAppearance> appearance, std::string_view symbol,
                                  const QString& name, QWidget* parent) {
  auto* button = new HeaderIconButton(appearance, symbol, parent);
  // The button shows only a symbol, so the name is given to screen readers here and to the pointer
  // as a tooltip.
  button->setAccessibleName(name);
  button->setToolTip(name);
  return button;
}

}  // namespace corvane::app::desktop
