#include "app/desktop/help/LongText.h"

#include <QVBoxLayout>

#include "app/desktop/components/MessageTextCut.h"
#include "app/desktop/components/MessageTextDialog.h"
#include "app/desktop/components/WidgetLook.h"

namespace corvane::app::desktop::help {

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

}  // namespace corvane::app::desktop::help
