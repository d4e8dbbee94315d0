#pragma once
// The full home screen of the program: the home window with its room list, and a conversation
// screen (history list, composer, header) for each room it opens.
#include <QWidget>
#include <functional>
#include <memory>

#include "app/async/Executor.h"
#include "app/async/TimerSource.h"
#include "app/desktop/components/KeysBanner.h"
#include "app/desktop/components/PictureViews.h"
#include "app/desktop/components/SignedInFacts.h"
#include "app/desktop/shell/HomeCommands.h"
#include "app/desktop/shell/ShellScreenModel.h"
#include "app/kit/http/MonotonicClock.h"
#include "app/kit/secrets/UserDefaults.h"
#include "app/kit/signin/AuthConfiguration.h"
#include "app/lock/ChatLock.h"
#include "app/look/Color.h"
#include "app/model/AppModel.h"
#include "app/model/values/IsoDate.h"

namespace corvane::app::desktop {

// Makes the home screen (the model's phase is `ready`) inside `parent`.
using HomeFactory = std::function<QWidget*(QWidget* parent)>;

struct HomeScreenParts {
  model::AppModel& model;
  async::Executor& main;
  async::Executor& pool;  // photo conversions and file reads
  std::shared_ptr<async::TimerSource> timers;
  ComponentContext components;                  // its appearance is the one the screens paint in
  std::shared_ptr<const SignedInFacts> facts;   // the one set every area's adapter reads
  HomeCommands* commands = nullptr;             // the menu's "Settings…" and the window's navigation
  std::shared_ptr<kit::UserDefaults> defaults;  // the composers' "gifFixtures"
  std::function<model::Instant()> now;          // the model's wall clock, for the times shown
  lock::ChatLock* appLock = nullptr;            // the settings sheet's app lock page; required by the sheet
  // The home window's view of the model; none: one over `model` and `facts`, made here.
  std::shared_ptr<ShellScreenModel> shell = {};
  // The settings sheet's web pages are on the hosts of this deployment.
  kit::AuthDeployment deployment = {};
  // Applies the "appearance" setting ("light", "dark", anything else: the desktop's) at once.
  std::function<void(const QString& appearance)> applyAppearance = {};
  // The help home shown inside the settings sheet; required by the sheet, as is `appLock`.
  std::function<QWidget*(QWidget* parent)> helpPage = {};
  // The monotonic clock of the screens' waits: typing marks and typing signals.
  std::function<kit::MonotonicInstant()> monotonicNow = [] { return std::chrono::steady_clock::now(); };
};

// Every screen made shares one reply channel, so a row's "Reply" reaches the composers on screen.
HomeFactory makeHomeScreen(HomeScreenParts parts);

}  // namespace corvane::app::desktop
