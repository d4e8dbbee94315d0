#include "app/desktop/help/HelpWidgets.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>

#include "app/desktop/components/MessageTextCut.h"
#include "app/desktop/components/MessageTextDialog.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/RoundedSurface.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/CurrentAppearance.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop::help {

namespace {

// A row's title or caption is cut after this many characters: the page it opens shows the whole.
constexpr std::size_t kRowCharacters = 500;

}  // namespace

QString rowText(const QString& text) {
  const std::string whole = text.toStdString();
  const ShownMessageText shown = shownMessageText(whole, kRowCharacters);
  return shown.cut ? qtText(shown.text) + QStringLiteral("\u2026") : text;
}

look::Appearance appearanceIn(const HelpContext& context) { return context.appearance->appearance(); }

WrappingText* sectionHeader(const look::CurrentAppearance* appearance, const QString& text, QWidget* parent) {
  auto* label = new WrappingText(text, parent);
  label->setFont(textFont(look::TextStyle::callout, QFont::Bold));
  label->setContentsMargins(0, 10, 0, 2);
  tintLabel(appearance, label, look::Palette::secondaryText);
  return label;
}

WrappingText* fieldCutNote(const look::CurrentAppearance* appearance, const char* sentence, QWidget* parent) {
  auto* note = new WrappingText(QString::fromUtf8(sentence), parent);
  tintLabel(appearance, note, look::Palette::danger);
  note->hide();
  return note;
}

LongText::LongText(QWidget* parent)
    : QWidget(parent), label_(new WrappingText(this)), more_(new QPushButton(QStringLiteral("Show more"), this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(label_);
  more_->setFlat(true);
  more_->setAccessibleName(QStringLiteral("Show more"));
  more_->hide();
  layout->addWidget(more_, 0, Qt::AlignLeft);
  connect(more_, &QPushButton::clicked, this, [this] {
    // The window belongs to the window, not the text: the page may be rebuilt while it is open.
    auto* dialog = new MessageTextDialog(wholeTitle_, qtText(text_), window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
  });
}

void LongText::setText(std::string text, QString wholeTitle) {
  text_ = std::move(text);
  wholeTitle_ = std::move(wholeTitle);
  // Only the start of a long text is laid out.
  const ShownMessageText shown = shownMessageText(text_);
  label_->setPlainText(qtText(shown.text));
  more_->setVisible(shown.cut);
}

namespace {
constexpr int kRowSymbolSide = 16;
constexpr int kRowSymbolGap = 8;
}  // namespace

HelpRow::HelpRow(const look::CurrentAppearance* appearance, const QString& wholeTitle, const QString& wholeCaption,
                 QWidget* parent)
    : QAbstractButton(parent),
      appearance_(appearance),
      title_(new WrappingText(rowText(wholeTitle), this)),
      caption_(nullptr) {
  const QString title = title_->text();
  const QString caption = rowText(wholeCaption);
  setAccessibleName(title);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  // As narrow as its column and as tall as its lines there: a button would keep the width and height
  // of its first guess, which a long title outgrows in a narrower column.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 6, 10, 6);
  layout->setSpacing(2);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  title_->setAccessibleName({});  // the row carries the name
  tintLabel(appearance_, title_, look::Palette::text);
  layout->addWidget(title_);
  if (!caption.isEmpty()) {
    caption_ = new WrappingText(caption, this);
    caption_->setAttribute(Qt::WA_TransparentForMouseEvents);
    caption_->setAccessibleName({});
    caption_->setFont(textFont(look::TextStyle::caption));
    tintLabel(appearance_, caption_, look::Palette::secondaryText);
    layout->addWidget(caption_);
  }
}

HelpRow::HelpRow(const look::CurrentAppearance* appearance, std::string symbol, const QString& title, QWidget* parent)
    : HelpRow(appearance, title, QString(), parent) {
  symbol_ = std::move(symbol);
  QMargins margins = layout()->contentsMargins();
  margins.setLeft(margins.left() + kRowSymbolSide + kRowSymbolGap);
  layout()->setContentsMargins(margins);
}

void HelpRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A row of a form section: it stands on the section's surface, lit while pointed at or focused.
  if (underMouse() || isDown() || hasFocus()) {
    RoundedSurface surface;
    surface.fill = resolved(appearance_, look::Palette::field);
    surface.radius = 8;
    surface.paint(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  }
  if (symbol_.empty()) return;
  const QPixmap glyph =
      symbolPixmap(symbol_, resolved(appearance_, look::Palette::accent), kRowSymbolSide, devicePixelRatioF());
  painter.drawPixmap(QPointF(10, (height() - kRowSymbolSide) / 2.0), glyph);
}

HelpScrollPage::HelpScrollPage(const HelpContext& context, QWidget* parent)
    : HelpPage(parent), context_(context), scroll_(new QScrollArea(this)), body_(nullptr) {
  // The body keeps its natural height at the top; the space below it stays empty.
  auto* content = new QWidget;
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* host = new QWidget;
  body_ = new QVBoxLayout(host);
  body_->setContentsMargins(16, 8, 16, 16);
  body_->setSpacing(6);
  outer->addWidget(host);
  outer->addStretch(1);
  scroll_->setWidget(content);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll_);
}

void HelpScrollPage::clearBody(int keep) {
  retireLayoutItems(body_, keep);
}

int HelpScrollPage::scrollBarToCome() const {
  const QScrollBar* bar = scroll_->verticalScrollBar();
  return bar->isVisible() ? 0 : bar->sizeHint().width();
}

}  // namespace corvane::app::desktop::help
