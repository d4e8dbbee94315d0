#pragma once
// What the security activity page shows of an event: a sentence for its code and a detail line of
// when, where and with what. The event's device and method are never shown.
#include <string_view>

#include <QString>

#include "app/model/values/AccountDevices.h"

namespace corvane::app::desktop {

class SettingsDates;

// The sentence of a known code; an unknown code is its own label.
QString securityEventLabel(std::string_view code);

// Up to three parts joined by " · ": the time (when it reads), "city, country" and
// "browser on os", each of the present values, a part left out when it comes out empty.
QString securityEventDetail(const model::SecurityEvent& event, const SettingsDates& dates);

}  // namespace corvane::app::desktop
