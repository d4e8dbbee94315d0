/*
 * Builds the page's two groups once and then refills their rows from lists the model returns.
 * Showing the page starts load(), whose result replaces the kept lists and the manage right, and
 * redraw() rebuilds the rows from those. A click or a row's menu opens an editor or starts a
 * delete; success leads back into load() instead of changing the lists here, so the rows follow
 * what the model reports. Failures pass through showFailure, and the lists stay as they were.
 */
#include "app/desktop/settings/AssistantsSettingsPage.h"

#include <functional>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/desktop/components/Avatars.h"
#include "app/desktop/components/FailureBanner.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/FormSection.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/settings/AssistantEditor.h"
#include "app/desktop/settings/ConnectionEditor.h"
#include "app/look/MoreMenuRow.h"
#include "app/look/Palette.h"

namespace corvane::app::desktop {
namespace {

constexpr const char* kAssistantsFooter =
    "Mention one (@ai) in a conversation it's been added to. It reads only that conversation, only when mentioned. "
    "Corvane AI runs on Cloudflare with zero data retention.";
constexpr const char* kKeysFooter =
    "Bring your own account with Anthropic, OpenAI, Google and others. Keys are encrypted on the server; only their "
    "last four characters are ever shown.";

// A plain button whose face is the row laid out in it.
class RowButton final : public QAbstractButton {
 public:
  explicit RowButton(QWidget* parent = nullptr) : QAbstractButton(parent) {
    // Set explicitly so that both Tab and a click can focus the row, whatever the platform style's
    // default for buttons is.
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
  }
  // Without a layout this is an invalid QSize, which Qt reads as no preferred size.
  QSize sizeHint() const override { return layout() != nullptr ? layout()->sizeHint() : QSize(); }

 protected:
  // QAbstractButton leaves this pure virtual, so it must exist; the child labels and the avatar
  // paint themselves.
  void paintEvent(QPaintEvent*) override {}
};

// Returns the label it was given, so the call can be nested inside addWidget().
QWidget* caption(QWidget* label) {
  label->setFont(textFont(look::TextStyle::subheadline));
  return label;
}

// `look::moreMenuRow` with the content taking the row's width and the More button drawn in the
// current appearance.
QWidget* menuRow(NotNull<const look::CurrentAppearance> appearance, QWidget* content,
                 const std::function<void(QMenu&)>& items) {
  // Only the horizontal policy changes; the content keeps its own vertical policy and so its
  // natural height.
  content->setSizePolicy(QSizePolicy::Expanding, content->sizePolicy().verticalPolicy());
  QWidget* row = look::moreMenuRow(content, items);
  // The stretch gives spare width to the content. A row whose layout is not a box layout is left
  // as it is.
  if (auto* line = qobject_cast<QBoxLayout*>(row->layout())) line->setStretchFactor(content, 1);
  // Direct children only, so a More button nested somewhere inside the content is not picked by
  // mistake.
  if (auto* more = row->findChild<look::MoreMenuButton*>(QString(), Qt::FindDirectChildrenOnly)) {
    more->setAccessibleName(QStringLiteral("More"));
    followAppearance(appearance, more, [more, appearance] {
      more->setAppearance(appearance->appearance());
      more->update();
    });
  }
  return row;
}

}  // namespace

// The group pointers start null and are filled in by the callback, which has to run before
// redraw() uses them. That first redraw() sees empty lists and no manage right, so the page starts
// with no assistant rows and with the key group hidden.
AssistantsSettingsPage::AssistantsSettingsPage(SettingsContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      tasks_(context_.components.main),
      assistantGroup_(nullptr),
      keyGroup_(nullptr) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  layOutFormPage(this, QStringLiteral("AI assistants"), PageTitle::shown, [&](QVBoxLayout* sections, QWidget* content) {
    assistantGroup_ =
        pageSection(appearance, QStringLiteral("Assistants"), QString::fromUtf8(kAssistantsFooter), content);
    sections->addWidget(assistantGroup_);
    keyGroup_ = pageSection(appearance, QStringLiteral("Your provider keys"), QString::fromUtf8(kKeysFooter), content);
    sections->addWidget(keyGroup_);
  });
  redraw();
}

void AssistantsSettingsPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous events come from the window system, for example when a minimised window is
  // restored. Skipping them means only a show made by the application itself reloads.
  if (!event->spontaneous()) load();
}

void AssistantsSettingsPage::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The same test as in showEvent(): minimising the window leaves a running load alone, while
  // leaving the page cancels it, and the next show starts a new one.
  if (!event->spontaneous()) tasks_.cancelLoads();
}

// Static, with the model passed by value: the coroutine's frame holds its own reference across
// each co_await and does not touch the page.
async::Task<model::Outcome<AssistantsSettingsPage::Lists>> AssistantsSettingsPage::loadLists(
    std::shared_ptr<SettingsScreenModel> model) {
  model::Outcome<model::AssistantList> assistants = co_await showFailure(model, model->loadAssistants());
  // Without the assistants there is no manage right to go by, so this failure ends the whole load.
  if (!assistants) co_return std::unexpected(std::move(assistants.error()));
  // The empty optional means "keys not read", which differs from an empty vector, meaning "read,
  // and there are none". load() relies on that difference.
  Lists lists{std::move(*assistants), std::nullopt};
  // Only a manager's keys are asked for; keys that could not be read leave those shown before.
  if (lists.assistants.canManage) {
    model::Outcome<std::vector<model::AiConnection>> connections =
        co_await showFailure(model, model->loadAiConnections());
    if (connections) lists.connections = std::move(*connections);
  }
  co_return lists;
}

void AssistantsSettingsPage::load() {
  // Only the model is handed to the coroutine; the page's fields are written in the callback, all
  // together and just before redraw(), so the rows never mix an old right with a new list.
  tasks_.load<model::Outcome<Lists>>("loading the assistants", loadLists(context_.model),
                                     [this](model::Outcome<Lists> lists) {
                                       // The banner has said why; the page keeps what it showed.
                                       if (!lists) return;
                                       assistants_ = std::move(lists->assistants.assistants);
                                       canManage_ = lists->assistants.canManage;
                                       // An empty vector clears the keys shown, while an absent
                                       // one leaves connections_ untouched.
                                       if (lists->connections) connections_ = std::move(*lists->connections);
                                       redraw();
                                     });
}

// Rebuilds every row from assistants_, connections_ and canManage_, so any change to those fields
// needs a call here to become visible.
void AssistantsSettingsPage::redraw() {
  // Clearing comes first because addRow() appends; without it each load would repeat the rows.
  assistantGroup_->clearRows();
  for (const model::Assistant& assistant : assistants_) assistantGroup_->addRow(assistantRow(assistant));
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  if (canManage_) {
    auto* add = new FormButton(appearance, QStringLiteral("Add an assistant"), FormButton::Role::normal, "plus");
    // A default draft opens the editor for a new assistant, where a row's click passes one made
    // from the existing assistant.
    connect(add, &QPushButton::clicked, this, [this] { edit(AssistantDraft{}); });
    assistantGroup_->addRow(add);
  }
  // Cleared before the early return below, so a user who has lost the manage right keeps no key
  // rows behind the hidden group.
  keyGroup_->clearRows();
  keyGroup_->setVisible(canManage_);
  if (!canManage_) return;
  for (const model::AiConnection& connection : connections_) keyGroup_->addRow(keyRow(connection));
  auto* addKey = new FormButton(appearance, QStringLiteral("Add a provider key"), FormButton::Role::normal, "key.fill");
  connect(addKey, &QPushButton::clicked, this, &AssistantsSettingsPage::addKey);
  keyGroup_->addRow(addKey);
}

// Builds the row as one large button, so a click anywhere on its face opens the editor. What comes
// back is either that button or, where deleting is offered, a wider row with the button and its
// menu.
QWidget* AssistantsSettingsPage::assistantRow(const model::Assistant& assistant) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  auto* button = new RowButton;
  button->setObjectName(QStringLiteral("assistantRow"));
  // The button has no text of its own, so a screen reader needs the name set here.
  button->setAccessibleName(qtText(assistant.name));
  auto* line = new QHBoxLayout(button);
  line->setContentsMargins(0, 4, 0, 4);
  line->setSpacing(12);
  line->addWidget(new PersonAvatar(context_.components, assistant.userId, 34, false, button));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  auto* title = new QHBoxLayout;
  title->setSpacing(0);
  // The two trailing spaces are the gap between name and handle, as the title line's spacing is 0.
  QLabel* name = plainLabel(qtText(assistant.name) + QStringLiteral("  "), button);
  title->addWidget(name);
  QLabel* handle = plainLabel(QStringLiteral("@") + qtText(assistant.handle), button);
  tintLabel(appearance, handle, look::Palette::secondaryText);
  title->addWidget(handle);
  // Takes up the spare width, so the handle stays right after the name.
  title->addStretch(1);
  texts->addLayout(title);
  texts->addWidget(caption(wrappingLabel(appearance,
                                         qtText(model::providerLabel(assistant.provider)) + QStringLiteral(" \u00b7 ") +
                                             qtText(model::modelLabel(assistant.model)),
                                         {}, look::Palette::secondaryText, button)));
  line->addLayout(texts, 1);
  if (!assistant.enabled) {
    QLabel* off = plainLabel(QStringLiteral("Off"), button);
    off->setFont(textFont(look::TextStyle::subheadline, QFont::DemiBold));
    tintLabel(appearance, off, look::Palette::secondaryText);
    line->addWidget(off);
  }
  // The assistant is captured by value because the vector it came from is replaced by the next
  // load. The manage right is read at the time of the click.
  connect(button, &QAbstractButton::clicked, this, [this, assistant] {
    if (canManage_) edit(AssistantDraft::of(assistant));
  });
  // Built-in assistants get no Delete even for a manager, yet a manager's click still opens them
  // in the editor.
  if (!canManage_ || assistant.builtIn) return button;
  return menuRow(appearance, button, [this, id = assistant.id](QMenu& menu) {
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    // The id is copied again into this handler because the action fires after the function filling
    // the menu has returned.
    connect(remove, &QAction::triggered, this, [this, id] {
      async::Task<model::Done> deleting = showFailure(context_.model, context_.model->deleteAssistant(id));
      tasks_.run<model::Done>("deleting an assistant", std::move(deleting), [this](model::Done deleted) {
        // A refused delete changes nothing here: showFailure already wraps the task, and the row
        // simply stays.
        if (deleted) load();
      });
    });
  });
}

// Unlike an assistant's row this is a plain widget with no click action: a key can be deleted from
// its menu but not opened.
QWidget* AssistantsSettingsPage::keyRow(const model::AiConnection& connection) {
  NotNull<const look::CurrentAppearance> appearance = context_.components.appearance;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("keyRow"));
  content->setAccessibleName(qtText(connection.label));
  auto* texts = new QVBoxLayout(content);
  texts->setContentsMargins(0, 4, 0, 4);
  texts->setSpacing(2);
  texts->addWidget(plainLabel(qtText(connection.label), content));
  texts->addWidget(caption(wrappingLabel(appearance,
                                         qtText(model::providerLabel(connection.provider)) +
                                             QStringLiteral(" \u00b7 key ending ") + qtText(connection.keyHint),
                                         {}, look::Palette::secondaryText, content)));
  return menuRow(appearance, content, [this, id = connection.id](QMenu& menu) {
    QAction* remove = menu.addAction(QStringLiteral("Delete"));
    connect(remove, &QAction::triggered, this, [this, id] {
      async::Task<model::Done> deleting = showFailure(context_.model, context_.model->deleteAiConnection(id));
      tasks_.run<model::Done>("deleting a provider key", std::move(deleting), [this](model::Done deleted) {
        if (deleted) load();
      });
    });
  });
}

void AssistantsSettingsPage::edit(AssistantDraft draft) {
  // At most one assistant sheet is tracked. Closing the old one first keeps editor_ from losing
  // sight of a sheet that is still open.
  if (AssistantEditor* shown = editor_.data()) shown->close();
  // The editor receives a copy of the keys as they are now; a later load does not change the
  // choices in an open sheet.
  auto* editor = new AssistantEditor(context_, std::move(draft), connections_, tasks_.bound([this] { load(); }), this);
  editor_ = editor;
  // open() returns at once, unlike exec(), so the outcome arrives through the callback passed
  // above.
  editor->open();
}

// Works like edit() but with its own pointer, so opening this sheet does not close an assistant
// editor.
void AssistantsSettingsPage::addKey() {
  if (ConnectionEditor* shown = keyEditor_.data()) shown->close();
  auto* keyEditor = new ConnectionEditor(context_, tasks_.bound([this] { load(); }), this);
  keyEditor_ = keyEditor;
  keyEditor->open();
}

}  // namespace corvane::app::desktop
