/*
 * Edits one assistant in a window-modal dialog and saves it through the settings model. The draft
 * is the single source of truth: a control's signal writes into it, and the pickers, the title and
 * the Save button are then worked out from it again. What is sent is therefore built from the
 * draft, not read back from the widgets. The constructor builds the controls, shows the draft and
 * only then connects the signals. A successful save closes the dialog; a failed one leaves it open
 * with the edits intact.
 */
#include "app/desktop/settings/AssistantEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <exception>
#include <expected>
#include <memory>
#include <utility>

#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/SheetButtons.h"
#include "app/desktop/components/SwitchRow.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/EditorFields.h"
#include "app/desktop/settings/LimitStepper.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/look/Palette.h"
#include "app/model/Failure.h"

namespace corvane::app::desktop {
namespace {

// Rebuilds the picker and selects the row whose tag equals selected. An item without a tag gets an
// invalid QVariant, which tagOf() turns back into none. Signals are blocked because clearing and
// refilling move the current index.
void fillPicker(QComboBox* picker, const std::vector<PickerItem>& items, const std::optional<std::string>& selected) {
  const QSignalBlocker block(picker);
  picker->clear();
  int current = -1;
  for (const PickerItem& item : items) {
    picker->addItem(qtText(item.label), item.tag ? QVariant(qtText(*item.tag)) : QVariant());
    // Two empty optionals compare equal, so with no key chosen the untagged "Choose a saved key"
    // row is selected. If no row matches, current stays -1 and the picker shows no selection.
    if (item.tag == selected) current = picker->count() - 1;
  }
  picker->setCurrentIndex(current);
}

// An index of -1 also gives none, since itemData() returns an invalid QVariant for it.
std::optional<std::string> tagOf(const QComboBox* picker, int index) {
  const QVariant tag = picker->itemData(index);
  if (!tag.isValid()) return std::nullopt;
  return tag.toString().toStdString();
}

}  // namespace

// tasks_ is built from the context_ member because the parameter has been moved from by then.
// Members are initialized in the order of their declaration, so context_ must be declared before
// tasks_.
AssistantEditor::AssistantEditor(SettingsContext context, AssistantDraft draft,
                                 std::vector<model::AiConnection> connections, std::function<void()> saved,
                                 QWidget* parent)
    : QDialog(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      draft_(std::move(draft)),
      connections_(std::move(connections)),
      saved_(std::move(saved)),
      title_(pageTitle({}, this)),
      name_(titledField(QStringLiteral("Name"))),
      handleRow_(new QWidget),
      handle_(titledField(QStringLiteral("handle"))),
      enabled_(nullptr),
      provider_(new QComboBox),
      keyRow_(nullptr),
      key_(new QComboBox),
      modelRow_(nullptr),
      model_(new QComboBox),
      modelId_(titledField(QStringLiteral("Model id"))),
      limit_(new LimitStepper),
      save_(nullptr) {
  setWindowModality(Qt::WindowModal);
  // Closing deletes the dialog, so it must be created with new, and a pointer kept to it dangles
  // once it has closed.
  setAttribute(Qt::WA_DeleteOnClose);
  setMinimumWidth(440);
  // The limit shown is the limit sent.
  draft_.dailyLimit = steppedLimit(draft_.dailyLimit, 0);
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;

  auto* column = new QVBoxLayout(this);
  column->addWidget(title_);

  auto* first = pageSection(appearance, {}, {}, this);
  first->addRow(name_);
  auto* handleLine = new QHBoxLayout(handleRow_);
  handleLine->setContentsMargins(0, 0, 0, 0);
  handleLine->addWidget(wrappingLabel(appearance, QStringLiteral("@"), {}, look::Palette::secondaryText, handleRow_));
  handle_->setParent(handleRow_);
  handleLine->addWidget(handle_, 1);
  first->addRow(handleRow_);
  enabled_ = addSwitchRow(*first, appearance, QStringLiteral("On"));
  column->addWidget(first);

  auto* second = pageSection(appearance, QStringLiteral("Provider"), {}, this);
  for (const model::ProviderRow& row : model::providerCatalogue()) {
    // The id is stored as item data; showDraft() looks the row up by it and the provider handler
    // reads it back, so the label is free to change.
    provider_->addItem(qtText(row.label), qtText(row.id));
  }
  second->addRow(labelledRow(QStringLiteral("Provider"), provider_, 2));
  keyRow_ = labelledRow(QStringLiteral("Key"), key_, 2);
  second->addRow(keyRow_);
  modelRow_ = labelledRow(QStringLiteral("Model"), model_, 2);
  second->addRow(modelRow_);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  modelId_->setFont(mono);
  second->addRow(modelId_);
  column->addWidget(second);

  auto* third =
      pageSection(appearance, {}, QStringLiteral("A cap on how often it answers, across the organization."), this);
  limit_->setAccessibleName(QStringLiteral("Daily limit"));
  third->addRow(limit_);
  column->addWidget(third);

  // save_ is null until here, and updateState() uses it, so showDraft() can't run any earlier.
  save_ = addCancelSave(this, column, [this] { save(); });

  // Runs before the connections below, so filling the controls doesn't write back into the draft.
  showDraft();

  // textEdited fires for the user's typing but not for setText(), so text set by the editor itself
  // doesn't come back as an edit. The pickers use activated for the same reason: it reports only a
  // choice the user made.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.name = text.toStdString();
    updateState();
  });
  connect(handle_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.handle = text.toStdString();
    updateState();
  });
  connect(enabled_, &QCheckBox::toggled, this, [this](bool on) { draft_.enabled = on; });
  // Both pickers list only rows of the draft's provider, so each has to be refilled, and Save
  // judged again, because the built-in provider needs no key.
  connect(provider_, &QComboBox::activated, this, [this](int index) {
    draft_.provider = provider_->itemData(index).toString().toStdString();
    fillKeys();
    fillModels();
    updateState();
  });
  connect(key_, &QComboBox::activated, this, [this](int index) {
    draft_.connection = tagOf(key_, index);
    updateState();
  });
  connect(model_, &QComboBox::activated, this, [this](int index) {
    draft_.model = tagOf(model_, index).value_or(std::string());
    const QSignalBlocker block(modelId_);
    modelId_->setText(qtText(draft_.model));
    // Refilled because the rows depend on the chosen model: once a catalogue model is picked, the
    // extra row for a typed id is dropped.
    fillModels();
    updateState();
  });
  connect(modelId_, &QLineEdit::textEdited, this, [this](const QString& text) {
    draft_.model = text.toStdString();
    // Lets the picker follow the typing: an id found in the catalogue selects its row, and another
    // one appears as an extra row at the end.
    fillModels();
    updateState();
  });
  connect(limit_, &QSpinBox::valueChanged, this, [this](int value) { draft_.dailyLimit = value; });
}

void AssistantEditor::showDraft() {
  name_->setText(qtText(draft_.name));
  handle_->setText(qtText(draft_.handle));
  enabled_->setChecked(draft_.enabled);
  // A provider missing from the catalogue gives -1, so nothing is selected while the draft keeps
  // its provider.
  provider_->setCurrentIndex(provider_->findData(qtText(draft_.provider)));
  modelId_->setText(qtText(draft_.model));
  {
    const QSignalBlocker block(limit_);
    // The constructor has already held the limit within 10…5000, so narrowing it to int loses
    // nothing.
    limit_->setValue(static_cast<int>(draft_.dailyLimit));
  }
  // The service's own assistant keeps its handle and provider.
  handleRow_->setEnabled(!draft_.builtIn);
  provider_->setEnabled(!draft_.builtIn);
  fillKeys();
  fillModels();
  updateState();
}

void AssistantEditor::fillKeys() {
  keyRow_->setVisible(showsKeyPicker(draft_));
  fillPicker(key_, keyItems(draft_, connections_), draft_.connection);
}

void AssistantEditor::fillModels() {
  const std::vector<PickerItem> items = modelItems(draft_);
  // A provider without catalogue models has just the "Model id" field, which stays visible either
  // way.
  modelRow_->setVisible(!items.empty());
  fillPicker(model_, items, draft_.model);
}

// Must run after each change to a field isComplete() reads and after each change of saving_, or
// the Save button goes stale. An existing assistant's title follows its name as it is typed.
void AssistantEditor::updateState() {
  const QString title = draft_.id ? qtText(draft_.name) : QStringLiteral("New assistant");
  title_->setText(title);
  setWindowTitle(title);
  save_->setEnabled(isComplete(draft_) && !saving_);
}

// The check repeats the button's condition, so a call that doesn't come from an enabled button
// can't start a second save or send an incomplete draft. The id and body are taken from the draft
// when the save starts. A failed result and an exception both end in notSaved(), which enables
// Save again.
void AssistantEditor::save() {
  if (saving_ || !isComplete(draft_)) return;
  saving_ = true;
  updateState();
  auto notSaved = [this] {
    saving_ = false;
    updateState();
  };
  tasks_.run<model::Done>(
      "saving an assistant", showFailure(context_.model, context_.model->saveAssistant(draft_.id, assistantBody(draft_))),
      [this, notSaved](model::Done saved) {
        if (!saved) return notSaved();
        // Called before accept(), because accept() closes the dialog and so leads to its deletion.
        // saving_ stays true on this path, so Save can't be pressed again while the dialog closes.
        if (saved_) saved_();
        accept();
      },
      [notSaved](const std::exception_ptr&) { notSaved(); });
}

}  // namespace corvane::app::desktop
