/*
 * Turns a settings page's enum value into its title and, for the five pages of the array, into a
 * newly made widget. A sheet lists its entries from the array, labels them through the title
 * switch and calls the factory when a page is opened. App lock and help have a title but no widget
 * here, so a sheet that offers them has to make them itself.
 */
#include "app/desktop/settings/SettingsPages.h"

#include "app/desktop/settings/AssistantsSettingsPage.h"
#include "app/desktop/settings/DevicesSettingsPage.h"
#include "app/desktop/settings/FoldersSettingsPage.h"
#include "app/desktop/settings/NotificationSettingsPage.h"
#include "app/desktop/settings/SecurityActivityPage.h"

namespace corvane::app::desktop {
namespace {

constexpr SettingsPage kAreaPages[] = {
    SettingsPage::notifications, SettingsPage::folders,    SettingsPage::devices,
    SettingsPage::securityActivity, SettingsPage::assistants,
};

}  // namespace

std::span<const SettingsPage> settingsAreaPages() { return kAreaPages; }

QString settingsPageTitle(SettingsPage page) {
  switch (page) {
    case SettingsPage::notifications: return QStringLiteral("Notifications");
    case SettingsPage::folders: return QStringLiteral("Folders");
    case SettingsPage::devices: return QStringLiteral("Devices");
    case SettingsPage::securityActivity: return QStringLiteral("Security activity");
    case SettingsPage::assistants: return QStringLiteral("AI assistants");
    case SettingsPage::appLock: return QStringLiteral("App lock");
    case SettingsPage::help: return QStringLiteral("Help and support");
    case SettingsPage::home: return {};
  }
  // With no default label in the switch, a compiler that checks enum switches can point at a page
  // added later; this return answers a value outside the enum.
  return {};
}

QWidget* makeSettingsPage(SettingsPage page, const SettingsContext& context, QWidget* parent) {
  // A context without a model gives the same null as a page not made here.
  if (!context.model) return nullptr;
  switch (page) {
    case SettingsPage::notifications: return new NotificationSettingsPage(context, parent);
    case SettingsPage::folders: return new FoldersSettingsPage(context, parent);
    case SettingsPage::devices: return new DevicesSettingsPage(context, parent);
    case SettingsPage::securityActivity: return new SecurityActivityPage(context, parent);
    case SettingsPage::assistants: return new AssistantsSettingsPage(context, parent);
    case SettingsPage::home:
    case SettingsPage::appLock:
    case SettingsPage::help: return nullptr;
  }
  return nullptr;
}

}  // namespace corvane::app::desktop
