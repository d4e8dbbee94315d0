/*
 * Joins an alert's identity text: kind "login", no device and at "5" give "login::5".
 */
#include "app/model/values/SecurityAlert.h"

namespace corvane::app::model {

std::string SecurityAlert::identity() const { return kind + ":" + device.value_or("") + ":" + at.value_or(""); }

}  // namespace corvane::app::model
