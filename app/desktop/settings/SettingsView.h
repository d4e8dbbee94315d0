#pragma once
// The settings sheet: a window-modal dialog fixed at 600 × 700 with two levels on a stack. The home
// page (header "Settings" with its notice and close button, then the profile card, six sections
// and the version line) and a subpage (Back, its title, close, then the page) that slides in over
// it. Escape closes only from the home page; Back is Ctrl+[ and Alt+Left. The sheet presents the
// keys sheet, the photo picker and cropper, and the confirmation before removing this computer's
// keys. Work it starts on the model (sign-outs, the photo) finishes after it closed.
#include <functional>
#include <stdexcept>
#include <optional>

#include <QDialog>

#include "app/async/TimerSource.h"
#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/components/ViewTasks.h"
#include "app/desktop/components/WindowNavigator.h"
#include "app/desktop/settings/SettingsContext.h"
#include "app/desktop/settings/SettingsHomeRules.h"
#include "app/lock/ChatLock.h"

class QLabel;
class QVBoxLayout;

namespace corvane::app::desktop {

class PageRow;
class PageStack;
class WrappingText;
class ProfileCard;
class SettingsSection;

struct SettingsSheetSetup {
  SettingsContext settings;
  lock::ChatLock* lock = nullptr;          // the app lock; required (the constructor refuses none)
  NotNull<async::TimerSource> timers;      // the notice's wait
  SettingsAddresses addresses = {};        // the web pages of the account and about rows
  // The "appearance" setting: read when the sheet opens, written (and applied) on a choice.
  std::function<QString()> readAppearance = {};
  std::function<void(const QString&)> writeAppearance = {};
  KeysBanner::SheetFactory keysSheets = {};  // none: the keys placeholder
  // The help home inside the sheet; required.
  std::function<QWidget*(QWidget* parent)> helpPage = {};
};

class SettingsView final : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsView(SettingsSheetSetup setup, QWidget* parent = nullptr);

  // None while the home page shows.
  std::optional<SettingsPage> page() const { return page_; }
  // Slides `page` in; the home page slides back.
  void openPage(SettingsPage page);
  void back();
  // The page widget shown; null on the home page.
  QWidget* pageWidget() const { return pageWidget_; }
  // Whether a level is still sliding in; its picture is in place once this turns false.
  bool sliding() const;
  // The header's notice; empty while none shows.
  QString notice() const;
  // The failure said at the foot of the sheet; empty while none shows.
  QString failure() const;
  ProfileCard* profileCard() const { return profile_; }
  SettingsSection* section(const QString& title) const;

  void copyDiagnostics();
  // Escape: closes only from the home page.
  void reject() override;

 protected:
  // The window's own close closes from a subpage too.
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* makeHome();
  QWidget* makeSubpageHeader(QWidget* level, const QString& title);
  QWidget* makePage(SettingsPage page, QWidget* parent);
  void fillSections(QVBoxLayout* column);
  void controlRowFor(SettingsSection* section, const SettingsRow& row, bool divided);
  void act(SettingsAction action);
  void showNotice(const QString& text);
  void clearNotice();
  void refreshValues();
  void openKeys();
  void pickPhoto();
  void confirmRemoveKeys();
  void signOut(bool removeKeys);
  void closeSheet();

  SettingsSheetSetup setup_;
  PageStack* stack_ = nullptr;
  QWidget* noticeBox_ = nullptr;
  QLabel* noticeText_ = nullptr;
  ProfileCard* profile_ = nullptr;
  PageRow* notifyRow_ = nullptr;
  PageRow* foldersRow_ = nullptr;
  PageRow* lockRow_ = nullptr;
  std::optional<SettingsPage> page_;
  QWidget* pageWidget_ = nullptr;
  WrappingText* failure_ = nullptr;
  QString notice_;
  LatestTimer noticeTimer_;
  ViewTasks tasks_{setup_.settings.components.main};
};

}  // namespace corvane::app::desktop
