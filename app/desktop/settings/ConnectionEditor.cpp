/*
 * Lays out the sheet for a new provider key and sends what was typed through the model. The text
 * lives in the widgets: entry() takes a fresh snapshot of them, updateState() uses one to show
 * fields and enable Save, and save() turns one into the request. saving_ goes up before the task
 * starts and comes down only on failure, since success closes the sheet. Snapshots that are not
 * sent have their key wiped.
 */
#include "app/desktop/settings/ConnectionEditor.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/SheetButtons.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/EditorFields.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

// Overwrites the characters in place before the text is let go.
void wipe(std::string& text) {
  // Writing through volatile keeps the compiler from dropping the zeros as dead stores. The loop
  // must precede clear(), which sets size() to 0.
  volatile char* bytes = text.data();
  for (std::size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  text.clear();
}

}  // namespace

ConnectionEditor::ConnectionEditor(SettingsContext context, std::function<void()> saved, QWidget* parent)
    : QDialog(parent),
      context_(std::move(context)),
      saved_(std::move(saved)),
      provider_(new QComboBox),
      label_(titledField(QStringLiteral("Label, e.g. Legal team key"))),
      key_(titledField(QStringLiteral("API key"))),
      baseUrl_(titledField(QStringLiteral("API base URL"))),
      save_(nullptr),
      tasks_(context_.components.main) {
  setWindowModality(Qt::WindowModal);
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumWidth(440);
  setWindowTitle(QStringLiteral("Add a provider key"));
  setAccessibleName(QStringLiteral("Add a provider key"));
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;

  auto* column = new QVBoxLayout(this);
  column->addWidget(pageTitle(QStringLiteral("Add a provider key"), this));
  auto* form = pageSection(appearance, {}, {}, this);
  // The visible text is the label and the item's data is the id; entry() reads the id.
  for (const ProviderItem& item : keyProviderItems()) provider_->addItem(qtText(item.label), qtText(item.id));
  provider_->setAccessibleName(QStringLiteral("Provider"));
  // Chosen by id, so the catalogue's order does not matter. An id not in the list gives -1, which
  // leaves nothing selected.
  provider_->setCurrentIndex(provider_->findData(QStringLiteral("anthropic")));
  auto* providerRow = new QWidget;
  auto* providerLine = new QHBoxLayout(providerRow);
  providerLine->setContentsMargins(0, 0, 0, 0);
  providerLine->addWidget(plainLabel(QStringLiteral("Provider"), providerRow));
  providerLine->addStretch(1);
  provider_->setParent(providerRow);
  providerLine->addWidget(provider_, 2);
  form->addRow(providerRow);
  form->addRow(label_);
  key_->setEchoMode(QLineEdit::Password);
  // Asks input methods not to store the key or offer it as a prediction; the echo mode only hides
  // it on screen.
  key_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  form->addRow(key_);
  form->addRow(baseUrl_);
  column->addWidget(form);

  auto* notice = pageSection(appearance, {}, {}, this);
  notice->addRow(labelWithSymbol(appearance, "lock.fill", 14, QString::fromUtf8(kKeyNotice),
                                 textFont(look::TextStyle::footnote), look::Palette::secondaryText));
  column->addWidget(notice);

  save_ = addCancelSave(this, column, [this] { save(); });

  // Connected after the items are filled in and save_ is set, because updateState() dereferences
  // save_ and would otherwise run too early.
  connect(provider_, &QComboBox::currentIndexChanged, this, &ConnectionEditor::updateState);
  for (QLineEdit* edit : {label_, key_, baseUrl_}) connect(edit, &QLineEdit::textChanged, this, &ConnectionEditor::updateState);
  updateState();
}

ConnectionEditor::~ConnectionEditor() {
  // The key is held by its field only; empty it before the field goes.
  key_->clear();
}

ConnectionEntry ConnectionEditor::entry() const {
  ConnectionEntry entry;
  entry.provider = provider_->currentData().toString().toStdString();
  entry.label = label_->text().toStdString();
  entry.key = key_->text().toStdString();
  entry.baseUrl = baseUrl_->text().toStdString();
  return entry;
}

void ConnectionEditor::updateState() {
  ConnectionEntry now = entry();
  baseUrl_->setVisible(showsBaseUrl(now));
  // saving_ is part of the test because the fields can still signal changes during a save, which
  // would otherwise enable the button again.
  save_->setEnabled(isComplete(now) && !saving_);
  wipe(now.key);
}

void ConnectionEditor::save() {
  ConnectionEntry typed = entry();
  // Checked here as well as through the button's state, so a second call during a save cannot send
  // the key twice.
  if (saving_ || !isComplete(typed)) {
    wipe(typed.key);
    return;
  }
  saving_ = true;
  // Must follow the assignment above, as it reads saving_ to disable Save.
  updateState();
  std::string baseUrl = sentBaseUrl(typed);
  auto notSaved = [this] {
    saving_ = false;
    updateState();
  };
  tasks_.run<model::Done>(
      "adding a provider key",
      showFailure(context_.model, context_.model->addAiConnection(typed.provider, typed.label, std::move(typed.key),
                                                                    std::move(baseUrl))),
      [this, notSaved](model::Done added) {
        if (!added) return notSaved();
        // The callback may be empty, and calling an empty std::function throws.
        if (saved_) saved_();
        accept();
      },
      [notSaved](const std::exception_ptr&) { notSaved(); });
}

}  // namespace corvane::app::desktop
