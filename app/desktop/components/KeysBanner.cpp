/*
 * Draws a rounded, clickable strip that reports the state of the device's keys and opens a sheet
 * to act on it. setKeys stores a new state, and refresh turns it into texts, symbols and colours
 * through keysBannerContent; an appearance change runs the same refresh. A click goes to
 * openKeysSheet, which keeps at most one sheet open by tracking it in sheet_. Hovering changes
 * only the surface colour, which paintEvent picks.
 */
#include "app/desktop/components/KeysBanner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/desktop/components/KeysBannerRules.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// Mouse events pass through the labels to the button, so the whole banner hovers and clicks as
// one.
QLabel* keysBannerLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

void setKeysLabelColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

KeysBanner::KeysBanner(const look::CurrentAppearance& appearance, SheetFactory sheets, QWidget* parent)
    : QAbstractButton(parent),
      appearance_(appearance),
      sheets_(std::move(sheets)),
      symbol_(keysBannerLabel(this)),
      title_(keysBannerLabel(this)),
      detail_(keysBannerLabel(this)),
      chevron_(keysBannerLabel(this)) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  symbol_->setFixedWidth(36);
  symbol_->setAlignment(Qt::AlignCenter);
  chevron_->setAccessibleName(QStringLiteral("chevron.right"));
  title_->setFont(textFont(look::TextStyle::body, QFont::DemiBold));
  // A narrow column wraps the title rather than cutting it.
  title_->setWordWrap(true);
  detail_->setWordWrap(true);
  detail_->setFont(pixelFont(12));

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  auto* row = new QHBoxLayout(this);
  row->setSpacing(12);
  row->setContentsMargins(12, 10, 12, 10);
  row->addWidget(symbol_, 0, Qt::AlignVCenter);
  row->addLayout(texts, 1);
  row->addWidget(chevron_, 0, Qt::AlignVCenter);

  connect(this, &QAbstractButton::clicked, this, &KeysBanner::openKeysSheet);
  // The labels keep their colours and symbols: restyled with the appearance.
  appearance_.follow(this, [this] { refresh(); });
}

void KeysBanner::setKeys(bridge::KeysNeed keys) {
  // An unchanged state skips the new pixmaps and the layout pass.
  if (keys == keys_) return;
  keys_ = keys;
  refresh();
}

void KeysBanner::refresh() {
  const KeysBannerContent content = keysBannerContent(keys_);
  const look::Appearance appearance = appearance_.appearance();
  const QColor secondary = look::Palette::secondaryText.resolve(appearance);
  title_->setText(qtText(content.title));
  detail_->setText(qtText(content.detail));
  // A hidden label gives up its place and spacing in the layout, so `ready`, whose texts are
  // empty, leaves only the symbol and the chevron.
  title_->setVisible(!content.title.empty());
  detail_->setVisible(!content.detail.empty());
  setKeysLabelColor(detail_, secondary);
  symbol_->setAccessibleName(qtText(content.symbol));
  // The colour is baked into the pixmap, so a changed appearance needs a new one.
  symbol_->setPixmap(symbolPixmap(content.symbol, look::Palette::text.resolve(appearance), 24, 2));
  chevron_->setPixmap(symbolPixmap("chevron.right", secondary, 12, 2));
  // The button has no text of its own to read out; the fallback keeps it named when the title is
  // empty.
  setAccessibleName(content.title.empty() ? QStringLiteral("Keys") : qtText(content.title));
  setAccessibleDescription(qtText(content.detail));
  updateGeometry();
  update();
}

void KeysBanner::openKeysSheet() {
  if (sheet_ || !sheets_) return;
  // Over the window, not the banner: the room list drops the banner when the keys are ready, while
  // the sheet stays to say so.
  QDialog* sheet = sheets_(window());
  if (sheet == nullptr) return;
  sheet_ = sheet;
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  // WA_DeleteOnClose deletes later, from the event loop; clearing the pointer on `finished` lets a
  // click in between open a new sheet.
  connect(sheet, &QDialog::finished, this, [this] { sheet_ = nullptr; });
  sheet->open();
}

QSize KeysBanner::sizeHint() const { return layout() ? layout()->sizeHint() : QSize(320, 64); }

void KeysBanner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const look::Appearance appearance = appearance_.appearance();
  // The half-pixel inset centres the 1-pixel outline on whole pixels: a width of 320 gives edges
  // at 0.5 and 319.5, so the stroke fills the first and last columns and isn't cut off.
  RoundedSurface{(hovered_ ? look::Palette::field : look::Palette::surface).resolve(appearance),
                 QPen(look::Palette::line.resolve(appearance), 1), 12}
      .paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

void KeysBanner::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void KeysBanner::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace corvane::app::desktop
