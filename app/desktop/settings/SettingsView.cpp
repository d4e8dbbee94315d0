/*
 * Runs the settings sheet: a home page of section cards at the root of a page stack, with at most
 * one page pushed over it. The home page is built once; later refreshValues renews the values in
 * its rows when preferences or the app lock change and after going back. Clicks lead to a page, to
 * an action or to a dialog over the sheet. Whether `page_` is set decides how Escape, the back
 * shortcuts and the window's close button act. Failures appear under the stack, short
 * confirmations in the home page's header.
 */
#include "app/desktop/settings/SettingsView.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/components/FilledPanel.h"
#include "app/desktop/components/FormButton.h"
#include "app/desktop/components/FormPage.h"
#include "app/desktop/components/PageStack.h"
#include "app/desktop/components/Segmented.h"
#include "app/desktop/components/TextLabels.h"
#include "app/desktop/components/TypeScale.h"
#include "app/desktop/components/WidgetLook.h"
#include "app/desktop/components/WrappingText.h"
#include "app/desktop/settings/AppLockSettings.h"
#include "app/desktop/settings/ProfileCard.h"
#include "app/desktop/settings/ProfilePhotoFlow.h"
#include "app/desktop/settings/SettingsPages.h"
#include "app/desktop/settings/SettingsSheetRows.h"
#include "app/look/Palette.h"
#include "app/look/Pasteboard.h"

namespace corvane::app::desktop {
namespace {

constexpr int kSheetWidth = 600;
constexpr int kSheetHeight = 700;
constexpr std::chrono::milliseconds kNoticeShown(2500);
constexpr int kSlideMilliseconds = 250;

// A level of the sheet, or its content, on the surface colour.
FilledPanel* surfacePanel(NotNull<const look::CurrentAppearance> appearance, QWidget* parent) {
  return new FilledPanel(appearance, look::Palette::surface, parent);
}

// A header: its content on the surface colour, a line across its bottom edge.
FilledPanel* sheetHeader(NotNull<const look::CurrentAppearance> appearance, QWidget* parent) {
  FilledPanel* header = surfacePanel(appearance, parent);
  header->setBottomLine(look::Palette::line);
  return header;
}

}  // namespace

// The checks in the body read `setup_`, because the parameter has been moved from by then. The
// settings model has to be present as well: the constructor connects to it and reads its values.
SettingsView::SettingsView(SettingsSheetSetup setup, QWidget* parent) : QDialog(parent), setup_(std::move(setup)) {
  // Every page has what it is made of: the sheet is never built short of one.
  if (setup_.lock == nullptr || !setup_.helpPage) {
    throw std::invalid_argument("the settings sheet needs the app lock and the help page");
  }
  setWindowTitle(QStringLiteral("Settings"));
  setAccessibleName(QStringLiteral("Settings"));
  setWindowModality(Qt::WindowModal);
  setFixedSize(kSheetWidth, kSheetHeight);
  // The devices page opened here offers no code scanning.
  setup_.settings.canScan = false;
  setup_.settings.scan = {};
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  // Comes before the connections below: makeHome sets the row pointers that refreshValues writes
  // to.
  stack_ = new PageStack(makeHome(), this);
  stack_->setSlideDuration(kSlideMilliseconds);
  column->addWidget(stack_);
  // The window's banner lies under the sheet: a failure of a page is said here too, until the page
  // changes.
  failure_ = wrappingLabel(setup_.settings.components.appearance, {}, textFont(look::TextStyle::footnote),
                           look::Palette::danger, this);
  failure_->setObjectName(QStringLiteral("failure"));
  failure_->setContentsMargins(24, 8, 24, 12);
  // A hidden label takes no height, so the stack fills the sheet until there is a failure to say.
  failure_->hide();
  column->addWidget(failure_);
  // The model is shared and can outlive the sheet; with `this` as the context object the
  // connection ends when the sheet is destroyed.
  connect(setup_.settings.model.get(), &SettingsScreenModel::failureShown, this, [this](const QString& sentence) {
    failure_->setPlainText(sentence);
    failure_->show();
  });

  // Both key combinations leave the open page. On the home page, where `page_` is empty, they do
  // nothing.
  for (const QKeySequence& keys : {QKeySequence(QStringLiteral("Ctrl+[")), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
    auto* shortcut = new QShortcut(keys, this);
    connect(shortcut, &QShortcut::activated, this, [this] {
      if (page_) back();
    });
  }
  connect(setup_.settings.model.get(), &SettingsScreenModel::changed, this, [this](model::AppField field) {
    // Of the model's fields only the preferences feed the row values, so other changes cause no
    // work here.
    if (field == model::AppField::prefs) refreshValues();
  });
  connect(setup_.lock, &lock::ChatLock::changed, this, &SettingsView::refreshValues);
  // The rows are made without values; this gives them their first ones.
  refreshValues();
}

// Puts a header that stays in place over a scrolling body, which fillSections fills. It also makes
// the notice box that showNotice uses, so a notice belongs to the home page and is not part of a
// page's own header.
QWidget* SettingsView::makeHome() {
  NotNull<const look::CurrentAppearance> appearance = setup_.settings.components.appearance;
  auto* panel = surfacePanel(appearance, this);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = sheetHeader(appearance, panel);
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(24, 18, 18, 14);
  QLabel* title = plainLabel(QStringLiteral("Settings"), header);
  title->setFont(pixelFont(20, QFont::Bold));
  tintLabel(appearance, title, look::Palette::text);
  line->addWidget(title);
  line->addStretch(1);
  noticeBox_ = new QWidget(header);
  auto* noticeLine = new QHBoxLayout(noticeBox_);
  noticeLine->setContentsMargins(0, 0, 0, 0);
  noticeLine->setSpacing(5);
  auto* check = new QLabel(noticeBox_);
  // The pixmap has its colour fixed when it is made, so it is made in a callback given to
  // followAppearance and not just once here.
  followAppearance(appearance, check, [check, appearance] {
    check->setPixmap(symbolPixmap("checkmark.circle.fill", resolved(appearance, look::Palette::success), 13,
                                  check->devicePixelRatioF()));
  });
  noticeText_ = plainLabel({}, noticeBox_);
  noticeText_->setFont(pixelFont(13, QFont::Medium));
  tintLabel(appearance, noticeText_, look::Palette::success);
  noticeLine->addWidget(check);
  noticeLine->addWidget(noticeText_);
  noticeBox_->hide();
  line->addWidget(noticeBox_);
  line->addSpacing(8);
  QAbstractButton* close = headerIconButton(appearance, "xmark", QStringLiteral("Close"), header);
  connect(close, &QAbstractButton::clicked, this, &SettingsView::closeSheet);
  line->addWidget(close);
  column->addWidget(header);

  auto* scroll = new QScrollArea(panel);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the width of the viewport, so long row texts wrap instead of running out at
  // the side, and no horizontal bar is needed.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = surfacePanel(appearance, scroll);
  auto* homeColumn = new QVBoxLayout(content);
  homeColumn->setContentsMargins(24, 24, 24, 24);
  homeColumn->setSpacing(22);
  fillSections(homeColumn);
  scroll->setWidget(content);
  column->addWidget(scroll, 1);
  return panel;
}

// Builds the cards from top to bottom. The audience, the version and the current theme are read
// once, here; only the three rows kept in members are renewed by refreshValues.
void SettingsView::fillSections(QVBoxLayout* column) {
  NotNull<const look::CurrentAppearance> appearance = setup_.settings.components.appearance;
  SettingsScreenModel& model = *setup_.settings.model;
  // The layout is already installed on the content panel, so this is that panel and not null.
  QWidget* content = column->parentWidget();

  profile_ = new ProfileCard(setup_.settings, content);
  connect(profile_, &ProfileCard::photoWanted, this, &SettingsView::pickPhoto);
  column->addWidget(profile_);

  // Makes a row, connects it to its page and gives it to the section. The row is returned so that
  // one whose value changes can be kept in a member; the others ignore the result.
  auto pageRow = [this, appearance](SettingsSection* section, const QString& title, const QString& subtitle, SettingsPage page,
                                    bool divided) {
    auto* row = new PageRow(appearance, title, subtitle);
    connect(row, &QAbstractButton::clicked, this, [this, page] { openPage(page); });
    section->addRow(row, divided);
    return row;
  };

  auto* notifications = new SettingsSection(appearance, QStringLiteral("Notifications"), "bell", content);
  notifyRow_ = pageRow(notifications, QStringLiteral("Notify me about"),
                       QStringLiteral("Applies everywhere. Each chat can change it in its details."),
                       SettingsPage::notifications, false);
  column->addWidget(notifications);

  auto* appearanceSection =
      new SettingsSection(appearance, QStringLiteral("Appearance"), "circle.lefthalf.filled", content);
  std::vector<Segmented::Option> themes;
  for (const ThemeOption& option : themeOptions()) {
    themes.push_back({QString::fromUtf8(option.value), QString::fromUtf8(option.label)});
  }
  // Reading and writing the appearance are both optional: without a reader themeValue is given an
  // empty string, and without a writer a choice is not passed on.
  auto* theme = new Segmented(appearance, std::move(themes),
                              themeValue(setup_.readAppearance ? setup_.readAppearance() : QString()));
  theme->setAccessibleName(QStringLiteral("Theme"));
  connect(theme, &Segmented::chosen, this, [this](const QString& value) {
    if (setup_.writeAppearance) setup_.writeAppearance(value);
  });
  appearanceSection->addRow(controlRow(appearance, QStringLiteral("Theme"),
                                       QStringLiteral("Match your desktop, or always light or dark."), theme));
  column->addWidget(appearanceSection);

  auto* organize = new SettingsSection(appearance, QStringLiteral("Organize"), "folder", content);
  foldersRow_ = pageRow(organize, QStringLiteral("Folders"),
                        QStringLiteral("Group chats in the list. Move a chat from its menu."), SettingsPage::folders, false);
  pageRow(organize, QStringLiteral("AI assistants"),
          QStringLiteral("Corvane AI and any assistants your organization adds."), SettingsPage::assistants, true);
  column->addWidget(organize);

  auto* security = new SettingsSection(appearance, QStringLiteral("Security"), "checkmark.shield", content);
  lockRow_ = pageRow(security, QStringLiteral("App lock"),
                     QStringLiteral("Lock Corvane Chat with your login password or a PIN when you're away."),
                     SettingsPage::appLock, false);
  pageRow(security, QStringLiteral("Devices"),
          QStringLiteral("Where you use Corvane Chat. Remove any you don't recognize."), SettingsPage::devices, true);
  pageRow(security, QStringLiteral("Security activity"),
          QStringLiteral("New devices, recovery and sign-ins on your account."), SettingsPage::securityActivity, true);
  // The keys are shown in a dialog over the sheet and not in a page, so this row has a button and
  // no chevron.
  auto* keys = new FormButton(appearance, QStringLiteral("Open"), FormButton::Role::normal, FormButton::Shape::capsule);
  connect(keys, &QPushButton::clicked, this, &SettingsView::openKeys);
  QWidget* keysRow = controlRow(appearance, QStringLiteral("Your keys and recovery key"),
                                QStringLiteral("Link this computer, or save a new recovery key."), keys);
  security->addRow(keysRow, true);
  column->addWidget(security);

  auto* account = new SettingsSection(appearance, QStringLiteral("Account"), "person.crop.circle", content);
  bool first = true;
  // Which rows there are depends on the audience, so the divider goes by position: whichever row
  // comes first has none above it.
  for (const SettingsRow& row : accountRows(model.audience())) {
    controlRowFor(account, row, !first);
    first = false;
  }
  column->addWidget(account);

  auto* about = new SettingsSection(appearance, QStringLiteral("About"), "info.circle", content);
  first = true;
  for (const SettingsRow& row : aboutRows()) {
    // Help opens as a page inside the sheet and so gets a row with a chevron; the other rows act
    // through a button.
    if (row.action == SettingsAction::help) {
      pageRow(about, row.title, row.subtitle, SettingsPage::help, !first);
    } else {
      controlRowFor(about, row, !first);
    }
    first = false;
  }
  column->addWidget(about);

  QLabel* version = plainLabel(versionLine(model.appVersionText()), content);
  version->setObjectName(QStringLiteral("versionLine"));
  version->setAlignment(Qt::AlignHCenter);
  version->setFont(textFont(look::TextStyle::callout));
  tintLabel(appearance, version, look::Palette::tertiaryText);
  column->addWidget(version);
  column->addStretch(1);
}

// Makes a row whose button starts the row's action. The action is copied into the click handler,
// since `row` is a reference that need not last beyond this call.
void SettingsView::controlRowFor(SettingsSection* section, const SettingsRow& row, bool divided) {
  auto* pill =
      new FormButton(setup_.settings.components.appearance, row.control,
                     row.danger ? FormButton::Role::destructive : FormButton::Role::normal, FormButton::Shape::capsule);
  pill->setAccessibleName(row.control);
  connect(pill, &QPushButton::clicked, this, [this, action = row.action] { act(action); });
  section->addRow(controlRow(setup_.settings.components.appearance, row.title, row.subtitle, pill), divided);
}

// Logging out starts at once and passes false for removing the keys, while removing them goes
// through a confirmation first. The three addresses are handed to the desktop to open, and the
// sheet stays as it is.
void SettingsView::act(SettingsAction action) {
  switch (action) {
    case SettingsAction::logOut: signOut(false); return;
    case SettingsAction::removeKeys: confirmRemoveKeys(); return;
    case SettingsAction::deleteAccount: QDesktopServices::openUrl(setup_.addresses.deleteAccount); return;
    case SettingsAction::securityPage: QDesktopServices::openUrl(setup_.addresses.security); return;
    case SettingsAction::protocolPage: QDesktopServices::openUrl(setup_.addresses.protocol); return;
    case SettingsAction::help: openPage(SettingsPage::help); return;
    case SettingsAction::copyDiagnostics: copyDiagnostics(); return;
  }
}

// Looks through all sections below the sheet for the accessible name that SettingsSection sets
// from its title. The first match is answered, and null when there is none.
SettingsSection* SettingsView::section(const QString& title) const {
  for (SettingsSection* each : findChildren<SettingsSection*>()) {
    if (each->accessibleName() == title) return each;
  }
  return nullptr;
}

// Works out all three values whatever has changed. The notification value also depends on the
// model's clock, so it is right as of the last refresh.
void SettingsView::refreshValues() {
  const SettingsScreenModel& model = *setup_.settings.model;
  notifyRow_->setValue(notificationValue(model.prefs(), model.now()));
  foldersRow_->setValue(foldersValue(model.prefs()));
  lockRow_->setValue(appLockValue(setup_.lock->stored(), setup_.lock->biometryName()));
}

// Back leaves only the page, while the button at the right closes the whole sheet from within it.
QWidget* SettingsView::makeSubpageHeader(QWidget* level, const QString& title) {
  NotNull<const look::CurrentAppearance> appearance = setup_.settings.components.appearance;
  auto* header = sheetHeader(appearance, level);
  auto* line = new QHBoxLayout(header);
  line->setContentsMargins(18, 18, 18, 14);
  line->setSpacing(10);
  QAbstractButton* backButton = headerIconButton(appearance, "chevron.left", QStringLiteral("Back"), header);
  connect(backButton, &QAbstractButton::clicked, this, &SettingsView::back);
  line->addWidget(backButton);
  QLabel* titleLabel = plainLabel(title, header);
  titleLabel->setObjectName(QStringLiteral("subpageTitle"));
  titleLabel->setFont(pixelFont(18, QFont::Bold));
  tintLabel(appearance, titleLabel, look::Palette::text);
  line->addWidget(titleLabel);
  line->addStretch(1);
  QAbstractButton* close = headerIconButton(appearance, "xmark", QStringLiteral("Close"), header);
  connect(close, &QAbstractButton::clicked, this, &SettingsView::closeSheet);
  line->addWidget(close);
  return header;
}

// App lock and help are made from the sheet's own setup, because makeSettingsPage answers null for
// them. openPage uses the result at once, so a new page needs a maker here or in that factory.
QWidget* SettingsView::makePage(SettingsPage page, QWidget* parent) {
  const SettingsContext& context = setup_.settings;
  switch (page) {
    case SettingsPage::appLock:
      return new AppLockSettings(*setup_.lock, *context.components.main, context.components.appearance, parent);
    case SettingsPage::help: return setup_.helpPage(parent);
    default: return makeSettingsPage(page, context, parent);
  }
}

void SettingsView::openPage(SettingsPage page) {
  // The home page lies under every page: asking for it leaves the sheet as it is.
  if (page == SettingsPage::home) return;
  // One level over the home page: another page takes the place of the one shown.
  if (page_) stack_->backToRoot();
  page_ = page;
  // Hidden before the new page is made: the old sentence belonged to what was shown before, and a
  // failure reported while the page is being made stays visible.
  failure_->hide();
  const QString title = settingsPageTitle(page);
  auto* level = surfacePanel(setup_.settings.components.appearance, stack_);
  auto* levelColumn = new QVBoxLayout(level);
  levelColumn->setContentsMargins(0, 0, 0, 0);
  levelColumn->setSpacing(0);
  levelColumn->addWidget(makeSubpageHeader(level, title));
  QWidget* made = makePage(page, level);
  pageWidget_ = made;
  // The header above names the page already.
  for (QLabel* pageTitle : made->findChildren<QLabel*>(QStringLiteral("pageTitle"))) pageTitle->hide();
  levelColumn->addWidget(made, 1);
  // The level is pushed only when its header and page are in place, so what slides in is complete.
  stack_->push(level);
}

// The page counts as left before the stack starts to move, so a second call during the slide
// returns at the first line, and Escape then closes the sheet as it does on the home page.
void SettingsView::back() {
  if (!page_) return;
  page_.reset();
  pageWidget_ = nullptr;
  failure_->hide();
  stack_->back();
  // The page just left may have changed what the rows show, and time has passed since they were
  // last worked out.
  refreshValues();
}

bool SettingsView::sliding() const { return stack_->sliding(); }

// The label keeps its sentence when hidden, so visibility decides the answer. It is asked relative
// to the sheet, which makes it right even when the sheet is not on screen.
QString SettingsView::failure() const { return failure_->isVisibleTo(this) ? failure_->plainText() : QString(); }

QString SettingsView::notice() const { return noticeBox_->isVisibleTo(this) ? notice_ : QString(); }

// A new text takes the place of the one shown and gets its own 2.5 seconds. If the same text comes
// at 0 and again at 2 seconds, the second call returns early and the notice goes at 2.5 seconds,
// not at 4.5.
void SettingsView::showNotice(const QString& text) {
  // The same notice again keeps its wait.
  if (notice_ == text) return;
  notice_ = text;
  noticeText_->setText(text);
  noticeText_->setAccessibleName(text);
  noticeBox_->show();
  tasks_.after(noticeTimer_, *setup_.timers, kNoticeShown, [this] { clearNotice(); });
}

void SettingsView::clearNotice() {
  // Emptied together with the label: if the text stayed here, showNotice would take the next equal
  // notice for one still showing and drop it.
  notice_.clear();
  noticeText_->clear();
  noticeBox_->hide();
}

void SettingsView::copyDiagnostics() {
  look::copyToPasteboard(QString::fromStdString(setup_.settings.model->diagnosticsText()));
  showNotice(QStringLiteral("Diagnostics copied."));
}

// The maker is optional and may answer null; in either case the click does nothing. A sheet that
// is made is deleted by presentSheet's setting when it closes.
void SettingsView::openKeys() {
  if (!setup_.keysSheets) return;
  if (QDialog* sheet = setup_.keysSheets(this)) presentSheet(sheet, kPresentedMinimum);
}

void SettingsView::pickPhoto() {
  pickProfilePhoto(this, setup_.settings.model, tasks_, setup_.settings.components.pickerFolders);
}

// Asks before the keys are removed. The box opens without blocking, so the answer comes through
// the red button's click; Cancel closes the box and starts nothing.
void SettingsView::confirmRemoveKeys() {
  // No stock warning sign: like the program's other confirmations, the red action says enough.
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Remove this computer's keys?"),
                              QStringLiteral("Remove this computer's keys?"), QMessageBox::Cancel, this);
  box->setAccessibleName(QStringLiteral("Remove this computer's keys?"));
  box->setInformativeText(
      QStringLiteral("You'll have to link this computer again from another device, or with your recovery key, to "
                     "read your messages."));
  box->setTextFormat(Qt::PlainText);
  QPushButton* remove = box->addButton(QStringLiteral("Log out and remove"), QMessageBox::DestructiveRole);
  remove->setAccessibleName(QStringLiteral("Log out and remove"));
  // An autoDefault button becomes the dialog's default when it has the focus, and Enter then
  // presses it. The setting is taken from the buttons and the default is cleared, so that Enter is
  // not tied to removing the keys.
  for (QAbstractButton* each : box->buttons()) {
    if (auto* push = qobject_cast<QPushButton*>(each)) push->setAutoDefault(false);
  }
  box->setDefaultButton(static_cast<QPushButton*>(nullptr));
  connect(remove, &QPushButton::clicked, this, [this] { signOut(true); });
  presentSheet(box);
}

void SettingsView::signOut(bool removeKeys) {
  // The sheet closes whatever the answer; the model is kept until the sign-out has ended.
  std::shared_ptr<SettingsScreenModel> model = setup_.settings.model;
  // Both outcomes use closeSheet and not reject(), which would leave the sheet open while a page
  // is shown.
  tasks_.run<void>("signing out", model->signOut(removeKeys), [this, model] { closeSheet(); },
                   [this, model](const std::exception_ptr&) { closeSheet(); });
}

// QDialog calls this for Escape. With a page open the key is ignored, so it does not close the
// whole sheet from within a page; the way out is back() or closeSheet().
void SettingsView::reject() {
  if (page_) return;
  QDialog::reject();
}

// QDialog's own handler calls reject() and ignores the event if the dialog is still visible
// afterwards. With a page open reject() returns without closing, so the window's close button
// would have no effect; this branch closes the sheet directly. A sheet on its home page or already
// hidden takes the usual way.
void SettingsView::closeEvent(QCloseEvent* event) {
  if (page_ && isVisible()) {
    closeSheet();
    event->accept();
    return;
  }
  QDialog::closeEvent(event);
}

// Names the base class to pass by the override above, so it closes the sheet from the home page
// and from an open page alike. The dialog's result is Rejected in both cases.
void SettingsView::closeSheet() { QDialog::reject(); }

}  // namespace corvane::app::desktop
