#include "app/desktop/lock/SaveRecoveryKey.h"

#include <QCheckBox>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <exception>
#include <utility>

#include "app/async/Run.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/lock/FailureSection.h"
#include "app/desktop/lock/KeysRules.h"
#include "app/desktop/lock/SecretTextLabel.h"
#include "app/kit/service/UserMessage.h"
#include "app/look/Palette.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {
namespace {

// How long "Copy" shows its check mark after copying.
constexpr std::chrono::milliseconds kCopiedMarkShown{2000};

std::string keyText(const secure::SecretBuffer& key) {
  return {reinterpret_cast<const char*>(key.data()), key.size()};
}

secure::SecretBuffer keyBytes(std::string text) {
  secure::SecretBuffer key(std::vector<std::uint8_t>(text.begin(), text.end()));
  std::fill(text.begin(), text.end(), '\0');
  return key;
}

}  // namespace

SaveRecoveryKey::SaveRecoveryKey(KeysContext context, bool upgrade, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), upgrade_(upgrade) {
  // A new key each time the step is made; none without a session.
  if (model::Outcome<std::string> code = context_.model->newRecoveryCode()) recovery_ = keyBytes(std::move(*code));
  const look::CurrentAppearance& appearance = *context_.appearance;
  const SaveRecoveryTexts texts = saveRecoveryTexts(upgrade_);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(18);

  auto* keySection = new FormSection(&appearance, {}, this);
  QLabel* explanation = textLabel(appearance, qtText(texts.explanation), textFont(look::TextStyle::subheadline),
                                  look::Palette::text, keySection);
  explanation->setWordWrap(true);
  keySection->rows()->addWidget(explanation);
  key_ = new SecretTextLabel(keySection);
  key_->setTextFormat(Qt::PlainText);
  key_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  key_->setFont(monospacedFont(look::TextStyle::title3));
  key_->setText(QString::fromStdString(keyText(recovery_)));
  appearance.follow(key_,
                    [label = key_, &appearance] { setTextColor(label, appearance.resolve(look::Palette::text)); });
  // Selectable by keyboard and copyable, and never a name a reader announces.
  key_->setAccessibleName(QStringLiteral("Recovery key"));
  key_->setWordWrap(true);
  keySection->rows()->addWidget(key_);
  copy_ = new QPushButton(qtText(keys_text::kCopy), keySection);
  copy_->setAccessibleName(qtText(keys_text::kCopy));
  copy_->setAutoDefault(false);
  copiedFor_ = new QTimer(copy_);
  copiedFor_->setSingleShot(true);
  copiedFor_->setInterval(kCopiedMarkShown);
  connect(copiedFor_, &QTimer::timeout, this, [this] {
    copied_ = false;
    restyleCopy();
  });
  appearance.follow(copy_, [this] { restyleCopy(); });
  keySection->rows()->addWidget(copy_, 0, Qt::AlignLeft);
  saved_ = new QCheckBox(qtText(keys_text::kSaved), keySection);
  saved_->setAccessibleName(qtText(keys_text::kSaved));
  keySection->rows()->addWidget(saved_);
  column->addWidget(keySection);

  auto* actionSection = new FormSection(&appearance, {}, this);
  action_ = new QPushButton(qtText(texts.action), actionSection);
  action_->setAccessibleName(qtText(texts.action));
  action_->setAutoDefault(false);
  actionSection->rows()->addWidget(action_, 0, Qt::AlignLeft);
  column->addWidget(actionSection);

  failure_ = new FailureSection(appearance, this);
  column->addWidget(failure_);

  connect(copy_, &QPushButton::clicked, this, &SaveRecoveryKey::copyKey);
  connect(saved_, &QCheckBox::toggled, this, &SaveRecoveryKey::refreshAction);
  connect(action_, &QPushButton::clicked, this, &SaveRecoveryKey::save);
  refreshAction();
}

SaveRecoveryKey::~SaveRecoveryKey() { forgetCopies(); }

void SaveRecoveryKey::copyKey() {
  look::copySecretToPasteboard(QString::fromStdString(keyText(recovery_)));
  // The button answers the click: a check mark in place of its symbol for a moment.
  copied_ = true;
  restyleCopy();
  copiedFor_->start();
}

void SaveRecoveryKey::restyleCopy() {
  const look::CurrentAppearance& appearance = *context_.appearance;
  copy_->setIcon(copied_ ? symbolIcon("checkmark", appearance.resolve(look::Palette::success))
                         : symbolIcon("doc.on.doc", appearance.resolve(look::Palette::text)));
  copy_->setAccessibleDescription(copied_ ? QStringLiteral("Copied") : QString());
}

void SaveRecoveryKey::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The sheet closed (or the step went): a key shown and not saved must not stay behind.
  if (!event->spontaneous()) forgetCopies();
}

void SaveRecoveryKey::forgetCopies() const {
  const QString key = QString::fromStdString(keyText(recovery_));
  look::clearSecretFromPasteboard(key);
  look::clearSecretFromPasteboard(key, QClipboard::Selection);
}

QString SaveRecoveryKey::shownKey() const { return key_->text(); }

QString SaveRecoveryKey::message() const { return failure_->sentence(); }

void SaveRecoveryKey::refreshAction() { action_->setEnabled(saved_->isChecked()); }

void SaveRecoveryKey::save() {
  if (!saved_->isChecked() || saving_) return;
  // Without a session there is no key to save.
  if (recovery_.empty()) return;
  saving_ = true;
  // Not tied to the step: the save runs to its end if the sheet closes meanwhile.
  tasks_.run<model::Done>(
      "saving the recovery key", runSave(context_.model, upgrade_, keyText(recovery_)),
      [this](model::Done saved) {
        saving_ = false;
        if (!saved && saved.error().shown()) failure_->showSentence(QString::fromStdString(saved.error().message));
      },
      [this](const std::exception_ptr& failure) {
        saving_ = false;
        failure_->showSentence(QString::fromStdString(kit::userMessage(failure)));
      });
}

async::Task<model::Done> SaveRecoveryKey::runSave(std::shared_ptr<KeysScreenModel> model, bool upgrade,
                                                  std::string code) {
  // A named task, not a conditional awaited in place: GCC 12 would destroy its temporary twice.
  async::Task<model::Done> saving = upgrade ? model->upgrade(std::move(code)) : model->saveRecoveryKey(std::move(code));
  model::Done saved = co_await std::move(saving);
  if (!saved) co_return saved;
  // The key is saved: nothing of it stays on the clipboard.
  look::copyToPasteboard(QString());
  // Saved: a key read that fails is said, and a session that ends meanwhile leaves nothing to tell.
  try {
    (void)co_await showFailure(model, model->checkKeys());
  } catch (const async::CancelledError&) {
  }
  co_return saved;
}

}  // namespace corvane::app::desktop
