/*
 * Turns each schedule and cancel into a job for the timer thread, the only one to touch the table
 * of running QTimers, which therefore needs no lock. The id is returned at once, before the timer
 * exists. Jobs run in posting order, so a cancel posted after its schedule finds the timer unless
 * it has fired.
 */
#include "app/async/QtTimerSource.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <map>
#include <stdexcept>

namespace corvane::app::async {

// Touched only on the timer thread, through jobs of the executor.
struct QtTimerSource::Timers {
  std::map<TimerId, QTimer*> running;
};

namespace {

QThread* timerThread(QThread* given) {
  if (given != nullptr) return given;
  auto* app = QCoreApplication::instance();
  if (app == nullptr) throw std::logic_error("the Qt timer source needs a QCoreApplication");
  return app->thread();
}

}  // namespace

QtTimerSource::QtTimerSource(QThread* thread) : timers_(std::make_shared<Timers>()), executor_(timerThread(thread)) {}

QtTimerSource::~QtTimerSource() {
  // Timers that have not fired are dropped with their jobs, on the timer thread.
  auto stop = [timers = timers_] {
    for (auto& [id, timer] : timers->running) delete timer;
    timers->running.clear();
  };
  if (executor_.isCurrent()) {
    stop();
  } else {
    executor_.post(std::move(stop));
  }
}

TimerSource::TimerId QtTimerSource::schedule(std::chrono::milliseconds delay, Job fire) {
  // Relaxed is enough: the ids need only be unique.
  const TimerId id = nextId_.fetch_add(1, std::memory_order_relaxed);
  auto timers = timers_;
  auto start = [timers, id, delay, fire = std::move(fire)]() mutable {
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timers->running.emplace(id, timer);
    // The timer is also the context object, so deleting it drops the connection and the job it
    // holds.
    QObject::connect(timer, &QTimer::timeout, timer,
                     [timers, id, timer, fire = std::make_shared<Job>(std::move(fire))] {
                       // Removed before the job runs, so a later cancel finds nothing and cannot
                       // delete the timer again.
                       timers->running.erase(id);
                       // Deferred because the timer is still emitting this signal.
                       timer->deleteLater();
                       (*fire)();
                     });
    timer->start(std::max(delay, std::chrono::milliseconds(0)));
  };
  executor_.post(std::move(start));
  return id;
}

void QtTimerSource::cancel(TimerId id) {
  auto timers = timers_;
  executor_.post([timers, id] {
    auto found = timers->running.find(id);
    if (found == timers->running.end()) return;
    delete found->second;
    timers->running.erase(found);
  });
}

}  // namespace corvane::app::async
