#include "app/desktop/rooms/IntegrationsView.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/ApplicationStyle.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/LineLabel.h"
#include "app/desktop/components/RetireWidget.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/rooms/CharacterLimit.h"
#include "app/desktop/rooms/NewRoomRules.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {
namespace {

constexpr std::string_view kHookRowSymbol = "point.3.connected.trianglepath.dotted";

}  // namespace

IntegrationsView::IntegrationsView(RoomSheetsContext context, std::string roomId, QWidget* parent)
    : QWidget(parent), context_(std::move(context)), roomId_(std::move(roomId)) {
  setAccessibleName(QStringLiteral("Webhooks"));
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(16);

  newHook_ = new FormSection(appearance, QStringLiteral("New webhook"), this);
  newHook_->setFooter(QStringLiteral("Copy it now: it isn't shown again. Anyone with it can post here."));
  // An address is one long word: it wraps anywhere so that all of it shows.
  address_ = new WrappingText(newHook_);
  address_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  address_->setFont(monospacedFont(look::TextStyle::footnote));
  address_->setAccessibleName(QStringLiteral("Webhook address"));
  newHook_->rows()->addWidget(address_);
  copy_ = new FormButton(appearance, QStringLiteral("Copy URL"), FormButton::Role::normal, "doc.on.doc", newHook_);
  newHook_->rows()->addWidget(copy_);
  column->addWidget(newHook_);

  list_ = new FormSection(appearance, QStringLiteral("Webhooks"), this);
  list_->setFooter(QStringLiteral("Up to 10. Use the … menu on one to remove it."));
  creationRow_ = new QWidget(list_);
  auto* creation = new QHBoxLayout(creationRow_);
  creation->setContentsMargins(0, 0, 0, 0);
  name_ = new QLineEdit(creationRow_);
  name_->setPlaceholderText(QStringLiteral("Name, e.g. GitHub"));
  name_->setAccessibleName(QStringLiteral("Webhook name"));
  // No longer a name than the service takes.
  name_->setValidator(new CharacterLimit(model::kMaxHookNameCharacters, name_));
  // Return in the field does nothing: left to the field, it would reach the sheet's default button
  // and close the sheet with the typed name lost.
  name_->installEventFilter(this);
  add_ = new QPushButton(QStringLiteral("Add"), creationRow_);
  add_->setAccessibleName(QStringLiteral("Add"));
  add_->setAutoDefault(false);
  creation->addWidget(name_, 1);
  creation->addWidget(add_);
  list_->rows()->addWidget(creationRow_);
  column->addWidget(list_);
  // The page is opened to add a webhook: the keys go to its name.
  setFocusProxy(name_);
  column->addStretch(1);

  connect(name_, &QLineEdit::textChanged, this, &IntegrationsView::refreshAdd);
  connect(add_, &QPushButton::clicked, this, &IntegrationsView::create);
  connect(copy_, &QPushButton::clicked, this, [this] {
    if (created_) look::copySecretToPasteboard(QString::fromStdString(*created_));
  });
  appearance->follow(this, [this] { render(); });
  reload();
}

IntegrationsView::~IntegrationsView() = default;

bool IntegrationsView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == name_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QWidget::eventFilter(watched, event);
}

std::vector<QWidget*> IntegrationsView::moreButtons() const {
  std::vector<QWidget*> buttons;
  for (QWidget* row : rows_) buttons.push_back(row->findChild<look::MoreMenuButton*>());
  return buttons;
}

void IntegrationsView::refreshAdd() {
  add_->setEnabled(!creating_ && !trimSpacesAndTabs(name_->text()).isEmpty());
}

void IntegrationsView::create() {
  const QString name = trimSpacesAndTabs(name_->text());
  if (creating_ || name.isEmpty()) return;
  creating_ = true;
  idsBeforeCreation_.clear();
  for (const model::Hook& hook : hooks_) idsBeforeCreation_.insert(hook.id);
  // Add turns off while the creation runs: the keys wait in the name field rather than passing on
  // down the chain to the sheet's Back.
  if (add_->hasFocus()) name_->setFocus(Qt::OtherFocusReason);
  refreshAdd();
  auto answered = [this](model::Outcome<std::string> created) {
    created_ = created ? std::optional<std::string>(std::move(*created)) : std::nullopt;
    createdHookId_.reset();
    findCreatedHook_ = created_.has_value();
    creating_ = false;
    name_->clear();
    render();
    // The new address is to be copied now: its button takes the keys that waited in the field. A
    // failed creation leaves them there for another name.
    if (created_ && name_->hasFocus()) copy_->setFocus(Qt::OtherFocusReason);
    reload();
  };
  tasks_.run<model::Outcome<std::string>>(
      "creating a webhook", showFailure(context_.model, context_.model->createHook(roomId_, name.toStdString())),
      answered,
      [answered](const std::exception_ptr& failure) { answered(std::unexpected(model::Failure::of(failure))); });
}

void IntegrationsView::remove(const std::string& hookId) {
  tasks_.run<model::Done>("removing a webhook", showFailure(context_.model, context_.model->deleteHook(roomId_, hookId)),
                   [this, hookId](const model::Done& removed) {
                     if (!removed) return;
                     // The address shown above the list goes with its webhook.
                     if (createdHookId_ == hookId) forgetCreated();
                     render();
                     reload();
                   });
}

void IntegrationsView::reload() {
  tasks_.load<model::Outcome<std::vector<model::Hook>>>(
      "loading webhooks", showFailure(context_.model, context_.model->loadHooks(roomId_)),
      [this](model::Outcome<std::vector<model::Hook>> hooks) {
        // The banner has said why; the webhooks shown before stay.
        if (!hooks) return;
        hooks_ = std::move(*hooks);
        followCreatedHook();
        render();
      });
}

void IntegrationsView::forgetCreated() {
  created_.reset();
  createdHookId_.reset();
  findCreatedHook_ = false;
}

void IntegrationsView::followCreatedHook() {
  const auto listed = [this](const std::string& id) {
    return std::ranges::any_of(hooks_, [&id](const model::Hook& hook) { return hook.id == id; });
  };
  if (findCreatedHook_) {
    // The address does not name its webhook: the one new id in the first list after the creation
    // does. With several new ones (another manager added one meanwhile) the address stays unpaired.
    findCreatedHook_ = false;
    std::vector<std::string> fresh;
    for (const model::Hook& hook : hooks_) {
      if (!idsBeforeCreation_.contains(hook.id)) fresh.push_back(hook.id);
    }
    if (fresh.size() == 1) createdHookId_ = fresh.front();
    return;
  }
  if (createdHookId_ && !listed(*createdHookId_)) forgetCreated();
}

void IntegrationsView::render() {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  newHook_->setVisible(created_.has_value());
  address_->setPlainText(created_ ? QString::fromStdString(*created_) : QString());
  for (QWidget* row : rows_) {
    list_->rows()->removeWidget(row);
    retireWidget(row);
  }
  rows_.clear();
  const QColor secondary = resolved(appearance, look::Palette::secondaryText);
  int at = 0;
  for (const model::Hook& hook : hooks_) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(content);
    icon->setPixmap(symbolPixmap(kHookRowSymbol, secondary, 16, devicePixelRatioF()));
    line->addWidget(icon);
    line->addWidget(new LineLabel(QString::fromStdString(hook.name), content), 1);
    QWidget* row = look::moreMenuRow(
        content,
        [this, id = hook.id](QMenu& menu) {
          QAction* remove = menu.addAction(QStringLiteral("Remove"));
          tintMenuItem(remove, MenuItemTint::destructive);
          connect(remove, &QAction::triggered, this, [this, id] { this->remove(id); });
        },
        list_);
    row->setAccessibleName(QString::fromStdString(hook.name));
    if (auto* more = row->findChild<look::MoreMenuButton*>(); more != nullptr) {
      more->setAppearance(appearance->appearance());
    }
    list_->rows()->insertWidget(at++, row);
    row->show();
    rows_.push_back(row);
  }
  refreshAdd();
}

}  // namespace corvane::app::desktop
