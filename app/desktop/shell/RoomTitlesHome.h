#pragma once
// The home screen the program composes through a factory, and a plain one that lists the rooms'
// titles, for as long as the program is built without the full home window.
#include <QWidget>
#include <functional>

#include "app/model/AppModel.h"

namespace corvane::app::desktop {

// Makes the home screen (the model's phase is `ready`) inside `parent`.
using HomeFactory = std::function<QWidget*(QWidget* parent)>;

// A list named "Chats" with one row per room, its title as text and accessible name, kept in step
// with the model's rooms and people. The model must outlive it.
QWidget* makeRoomTitlesHome(model::AppModel& model, QWidget* parent);

}  // namespace corvane::app::desktop
