/*
 * Lays out the picker sheet and rebuilds its whole scroll content whenever the search text changes
 * or the followed appearance calls back. Each rebuild asks filteredEmoji for the sections, makes
 * titles and button grids in a new widget and swaps it in for the old one. Clicking a cell hands
 * its emoji to the callback and accepts the dialog; "Close" rejects it without a pick.
 */
#include "app/desktop/components/EmojiPickerView.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/desktop/components/EmojiCatalog.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/EmojiFont.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr int kEmojiColumns = 7;
// The emoji's size in a cell, and the room around it, so that no colour glyph is cut.
constexpr int kEmojiPixels = 30;
constexpr int kCellPadding = 8;

}  // namespace

// The appearance is held by reference and read at every rebuild, so it must outlive the sheet.
EmojiPickerView::EmojiPickerView(const look::CurrentAppearance& appearance, Pick pick, QWidget* parent)
    : QDialog(parent),
      appearance_(appearance),
      pick_(std::move(pick)),
      search_(new QLineEdit(this)),
      scroll_(new QScrollArea(this)) {
  setWindowTitle(tr("Emoji"));
  setWindowModality(Qt::WindowModal);
  setAccessibleName(QStringLiteral("Emoji"));
  resize(420, 520);

  search_->setPlaceholderText(QStringLiteral("Search emoji"));
  search_->setAccessibleName(QStringLiteral("Search emoji"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, &EmojiPickerView::showFiltered);

  // Lets the content follow the viewport's width, which the stretched grid columns then share out.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // Kept visible so that the viewport's width, and with it the columns, doesn't jump when a filter
  // shortens the list.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
  close->setAccessibleName(QStringLiteral("Close"));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(search_);
  layout->addWidget(scroll_, 1);
  layout->addWidget(buttons);
  // The section titles keep their colour: laid out again with the appearance.
  appearance_.follow(this, [this] { showFiltered(); });
}

QString EmojiPickerView::filter() const { return search_->text(); }

void EmojiPickerView::showFiltered() {
  // Has no parent while it is being filled; setWidget at the end gives it to the scroll area.
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setSpacing(14);
  // Resolved to a plain colour once per rebuild, so the labels can't follow a change of appearance
  // by themselves.
  const QColor titleColor = appearance_.resolve(look::Palette::secondaryText);
  const std::vector<ShownEmojiSection> sections = filteredEmoji(search_->text());
  if (sections.empty()) {
    // A word that matches nothing says so, rather than leaving the sheet blank.
    auto* none = new QLabel(QStringLiteral("No emoji found"), content);
    none->setTextFormat(Qt::PlainText);
    none->setAccessibleName(none->text());
    none->setAlignment(Qt::AlignCenter);
    none->setFont(textFont(look::TextStyle::body));
    QPalette nonePalette = none->palette();
    nonePalette.setColor(QPalette::WindowText, titleColor);
    none->setPalette(nonePalette);
    column->addSpacing(24);
    column->addWidget(none);
  }
  for (const ShownEmojiSection& section : sections) {
    auto* title = new QLabel(qtText(section.name), content);
    title->setTextFormat(Qt::PlainText);
    title->setFont(textFont(look::TextStyle::subheadline, QFont::DemiBold));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, titleColor);
    title->setPalette(titlePalette);
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    int index = 0;
    for (const EmojiEntry* entry : section.entries) {
      auto* cell = new QToolButton(content);
      cell->setObjectName(QStringLiteral("emojiCell"));
      cell->setAutoRaise(true);
      cell->setText(qtText(entry->emoji));
      cell->setAccessibleName(emojiAccessibleName(*entry));
      const QFont emojiFont = look::emojiFont(pixelFont(kEmojiPixels));
      cell->setFont(emojiFont);
      const QFontMetrics metrics(emojiFont);
      // Measured from the actual emoji font instead of assuming 30 pixels, as colour glyphs may be
      // wider or taller: an advance of 38 gives a minimum width of 46.
      cell->setMinimumSize(metrics.horizontalAdvance(cell->text()) + kCellPadding, metrics.height() + kCellPadding);
      cell->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
      // The callback takes a std::string, so the view is copied into one that the lambda owns for
      // as long as the cell exists.
      const std::string emoji(entry->emoji);
      connect(cell, &QToolButton::clicked, this, [this, emoji] {
        if (pick_) pick_(emoji);
        accept();
      });
      // Fills row by row: index 9 lands in row 1, column 2.
      grid->addWidget(cell, index / kEmojiColumns, index % kEmojiColumns, Qt::AlignCenter);
      ++index;
    }
    // All seven columns get a stretch even when a filter leaves fewer cells, so three matches keep
    // the column widths of a full row instead of spreading across the sheet.
    for (int columnIndex = 0; columnIndex < kEmojiColumns; ++columnIndex) grid->setColumnStretch(columnIndex, 1);
    column->addLayout(grid);
  }
  // Takes up the spare height, so a short result stays at the top.
  column->addStretch(1);
  // Deletes the previous content together with its cells and their connections. On the first run
  // takeWidget returns null, and deleting null does nothing.
  delete scroll_->takeWidget();
  scroll_->setWidget(content);
}

}  // namespace corvane::app::desktop
