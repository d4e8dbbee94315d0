/*
 * Runs a window-modal dialog that holds one step widget at a time, chosen by keysContent from the
 * model's keys. The constructor builds the bar and an empty step column, connects to the model's
 * change signal and shows the first step. After that, follow derives the content again when the
 * keys change, and showContent swaps the step together with the button's label and the spacer
 * opposite it.
 */
#include "app/desktop/lock/KeysView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>
#include <utility>

#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/lock/LinkThisDevice.h"
#include "app/desktop/lock/SaveRecoveryKey.h"
#include "app/look/Form.h"
#include "app/look/Palette.h"
#include "app/look/SymbolImage.h"

namespace corvane::app::desktop {
namespace {

// The notice that nothing is left to do: the sealed check, its title and its line.
QWidget* readyNotice(const look::CurrentAppearance& appearance, QWidget* parent) {
  auto* notice = new QWidget(parent);
  notice->setAccessibleName(qtText(keys_text::kReadyTitle));
  auto* column = new QVBoxLayout(notice);
  column->setContentsMargins(0, 60, 0, 0);
  column->setSpacing(10);
  auto* seal = new QLabel(notice);
  seal->setTextFormat(Qt::PlainText);
  seal->setAccessibleName(QStringLiteral("checkmark.seal"));
  seal->setAlignment(Qt::AlignHCenter);
  const std::optional<look::SymbolImage> symbol = look::SymbolImage::named("checkmark.seal");
  // Without the symbol the label stays empty, and title and line still show. The colour is drawn
  // into the image, so each run makes a new one.
  appearance.follow(seal, [seal, symbol, &appearance] {
    if (symbol) {
      seal->setPixmap(QPixmap::fromImage(
          symbol->image(56, appearance.resolve(look::Palette::secondaryText), seal->devicePixelRatioF())));
    }
  });
  column->addWidget(seal);
  QFont titleFont = pixelFont(20, QFont::Bold);
  QLabel* title = textLabel(appearance, qtText(keys_text::kReadyTitle), titleFont, look::Palette::text, notice);
  title->setAlignment(Qt::AlignHCenter);
  column->addWidget(title);
  QLabel* line = textLabel(appearance, qtText(keys_text::kReadyDescription), textFont(look::TextStyle::body),
                           look::Palette::secondaryText, notice);
  line->setWordWrap(true);
  line->setAlignment(Qt::AlignHCenter);
  column->addWidget(line);
  return notice;
}

}  // namespace

KeysView::KeysView(KeysContext context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
  // Read from the member: the parameter has been moved from.
  const look::CurrentAppearance& appearance = *context_.appearance;
  setWindowTitle(qtText(keys_text::kTitle));
  setAccessibleName(qtText(keys_text::kTitle));
  setWindowModality(Qt::WindowModal);
  setMinimumSize(460, 520);
  fillBackground(appearance, this, look::Palette::canvas);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(14, 0, 14, 6);
  done_ = new QPushButton(this);
  // A push button in a QDialog is auto-default unless told otherwise, and Enter could then press
  // it and close the sheet.
  done_->setAutoDefault(false);
  done_->setShortcut(QKeySequence::Close);
  bar->addWidget(done_);
  QLabel* heading =
      textLabel(appearance, qtText(keys_text::kTitle), textFont(look::TextStyle::headline), look::Palette::text, this);
  heading->setAlignment(Qt::AlignCenter);
  bar->addWidget(heading, 1);
  balance_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  bar->addSpacerItem(balance_);
  column->addLayout(bar);

  // The builder sets stepColumn_, so the form has to run it before showContent uses the column
  // below.
  auto* form = new look::Form([this] {
    auto* steps = new QWidget;
    stepColumn_ = new QVBoxLayout(steps);
    stepColumn_->setContentsMargins(0, 0, 0, 0);
    return steps;
  }, this);
  column->addWidget(form, 1);

  connect(done_, &QPushButton::clicked, this, &QDialog::reject);
  connect(context_.model.get(), &KeysScreenModel::changed, this, &KeysView::follow);
  content_ = keysContent(context_.model->keys());
  showContent(content_);
  resize(500, 620);
}

void KeysView::follow(model::AppField field) {
  if (field != model::AppField::keys) return;
  const KeysContent next = keysContent(context_.model->keys());
  // Swapping in an equal step would throw away the state of the one on screen, such as a running
  // link request or a recovery key not saved yet.
  if (next == content_) return;
  content_ = next;
  showContent(next);
}

void KeysView::showContent(KeysContent content) {
  // The step that goes takes its link request's checks with it.
  delete step_.data();
  QWidget* step = nullptr;
  switch (content.step) {
    case KeysStep::ready: step = readyNotice(*context_.appearance, this); break;
    case KeysStep::link: step = new LinkThisDevice(context_, this); break;
    case KeysStep::saveRecoveryKey: step = new SaveRecoveryKey(context_, content.upgrade, this); break;
  }
  // A QPointer goes null when its widget is deleted, so a step destroyed elsewhere isn't deleted
  // twice at the next swap.
  step_ = step;
  if (step != nullptr) stepColumn_->addWidget(step);
  const QString close = qtText(keysSheetCloseLabel(content.step));
  done_->setText(close);
  done_->setAccessibleName(close);
  // Gives the right side the button's width: with a button 80 wide the spacer is 80 too, and the
  // title between them is centred. The width depends on the label, so this comes after setText.
  balance_->changeSize(done_->sizeHint().width(), 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  if (QLayout* bar = done_->parentWidget()->layout()) bar->invalidate();
}

KeysBanner::SheetFactory keysSheetFactory(KeysContext context) {
  // The lambda keeps its own copy of the context, so it can run after the caller's is gone; each
  // call makes a new sheet.
  return [context](QWidget* parent) -> QDialog* { return new KeysView(context, parent); };
}

}  // namespace corvane::app::desktop
