#pragma once
// The one factory of the settings pages this area makes, for every sheet that shows them.
#include <span>

#include <QString>

#include "app/desktop/components/WindowNavigator.h"
#include "app/desktop/settings/SettingsContext.h"

class QWidget;

namespace corvane::app::desktop {

// Notifications, folders, devices, security activity and assistants, in the order a sheet lists them.
std::span<const SettingsPage> settingsAreaPages();
// "Notifications", "Folders", "Devices", "Security activity", "AI assistants", "App lock", "Help and
// support"; empty for the home page.
QString settingsPageTitle(SettingsPage page);
// The page, not yet shown, as a child of `parent`; null for a page this area does not make. The
// devices page is made with the context's scan choice.
QWidget* makeSettingsPage(SettingsPage page, const SettingsContext& context, QWidget* parent = nullptr);

}  // namespace corvane::app::desktop
