/*
 * Shows another person's security code in a section that folds, and lets the user mark it as
 * verified. The constructor builds the widgets once and then starts the one load of the code. The
 * fold button, the mark button, a change of appearance and the load's answer all end in render,
 * which sets the widgets anew from showing_, value_ and the key text the model holds as verified.
 * A new piece of state therefore belongs in render, not in the handlers.
 */
#include "app/desktop/rooms/SecurityCodeSection.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

const QString kFooter = QStringLiteral(
    "You both see the same code when no one has come between you. Compare it in person or on a call.");

}  // namespace

// Both parameters are moved from before the body runs, so the body must read context_ and other_
// instead.
SecurityCodeSection::SecurityCodeSection(RoomSheetsContext context, std::string other, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), other_(std::move(other)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  section_ = new FormSection(context_.components.appearance, QStringLiteral("Security"), this);
  column->addWidget(section_);

  fold_ = new QPushButton(section_);
  fold_->setFlat(true);
  fold_->setCursor(Qt::PointingHandCursor);
  auto* label = new QHBoxLayout(fold_);
  label->setContentsMargins(0, 4, 0, 4);
  icon_ = new QLabel(fold_);
  text_ = new QLabel(fold_);
  text_->setTextFormat(Qt::PlainText);
  text_->setFont(textFont(look::TextStyle::body));
  chevron_ = new QLabel(fold_);
  label->addWidget(icon_);
  label->addWidget(text_, 1);
  label->addWidget(chevron_);
  // A push button's size hint counts its own text and icon, which are empty here, and not the
  // labels laid out inside it; this keeps room for them.
  fold_->setMinimumHeight(30);
  section_->rows()->addWidget(fold_);

  progress_ = new QProgressBar(section_);
  // An empty range makes the bar a busy indicator, as the load reports no progress.
  progress_->setRange(0, 0);
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  section_->rows()->addWidget(progress_);

  code_ = new QLabel(section_);
  code_->setTextFormat(Qt::PlainText);
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  code_->setWordWrap(true);
  code_->setAlignment(Qt::AlignCenter);
  code_->setFont(monospacedFont(look::TextStyle::title3, QFont::Medium));
  code_->setContentsMargins(0, 6, 0, 6);
  code_->setAccessibleName(QStringLiteral("Security code"));
  section_->rows()->addWidget(code_);

  // Made without a text: render picks it by the status, since the button both sets and clears the
  // mark.
  mark_ = new FormButton(context_.components.appearance, {}, FormButton::Role::normal, {}, section_);
  section_->rows()->addWidget(mark_);

  connect(fold_, &QPushButton::clicked, this, &SecurityCodeSection::toggle);
  // Without a loaded code there is no key text to store. When the status is verified, a click
  // clears the mark; in any other status, changed included, it stores the key text now loaded in
  // place of the one held.
  connect(mark_, &QPushButton::clicked, this, [this] {
    if (!value_) return;
    // Marking is the model's and changes nothing observed: the section shows it at once itself.
    context_.model->setVerifiedCode(other_, status() == SecurityStatus::verified
                                                ? std::nullopt
                                                : std::optional<std::string>(value_->keyText));
    render();
  });
  // The icons are pixmaps with their colour already in them, so a change of appearance has to draw
  // them again.
  context_.components.appearance->follow(this, [this] { render(); });

  // Started after the widgets are built, because the answer runs render, which touches all of
  // them. The code is fetched even while the section is folded, as the fold's label and icon
  // depend on its key text too.
  tasks_.load<std::optional<model::SecurityCode>>("fetching a security code", context_.model->securityCode(other_),
                                                  [this](std::optional<model::SecurityCode> code) {
                                                    value_ = std::move(code);
                                                    render();
                                                  });
}

SecurityCodeSection::~SecurityCodeSection() = default;

// Worked out at each call and not stored, so it follows the model's mark and the loaded key
// without being kept in step. It is given the key texts, not the code shown to the user.
SecurityStatus SecurityCodeSection::status() const {
  return securityStatus(context_.model->verifiedCode(other_),
                        value_ ? std::optional<std::string>(value_->keyText) : std::nullopt);
}

QString SecurityCodeSection::foldText() const { return text_->text(); }

// Opening starts no load; it only shows what the constructor's load has brought so far.
void SecurityCodeSection::toggle() {
  showing_ = !showing_;
  render();
}

// Folded, the bar, the code, the mark button and the footer are all gone. Open, the bar shows
// while value_ is empty, and the code with its mark button once it is filled, never both. The
// status is read once, so that the icon, the label and the button's text agree.
void SecurityCodeSection::render() {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  const SecurityStatus now = status();
  const SecurityLabel label = securityLabel(now, context_.model->facts().personName(other_));
  const look::DynamicColor& tint = now == SecurityStatus::verified ? look::Palette::success
                                   : now == SecurityStatus::changed ? look::Palette::danger
                                                                    : look::Palette::secondaryText;
  icon_->setPixmap(symbolPixmap(label.symbol, resolved(appearance, tint), 18, devicePixelRatioF()));
  text_->setText(QString::fromStdString(label.text));
  setTextColor(text_, resolved(appearance, look::Palette::text));
  chevron_->setPixmap(symbolPixmap(showing_ ? "chevron.up" : "chevron.down",
                                   resolved(appearance, look::Palette::secondaryText), 12, devicePixelRatioF()));
  // The fold button's words sit in a child label, so the button needs a name of its own.
  fold_->setAccessibleName(QString::fromStdString(label.text));
  progress_->setVisible(showing_ && !value_);
  code_->setVisible(showing_ && value_);
  mark_->setVisible(showing_ && value_);
  if (value_) code_->setText(QString::fromStdString(value_->code));
  mark_->setText(now == SecurityStatus::verified ? QStringLiteral("Mark as not verified")
                                                 : QStringLiteral("They match: mark as verified"));
  // FormButton took its name from the empty text it was made with, so the name is set again with
  // each new text.
  mark_->setAccessibleName(mark_->text());
  mark_->updateGeometry();
  section_->setFooter(showing_ ? kFooter : QString());
}

}  // namespace corvane::app::desktop
