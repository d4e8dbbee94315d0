#pragma once
// The help screens' asynchronous work: a task started on the main executor whose answer lands in
// its widget only while the widget lives (its tasks are cancelled when it goes), and generations,
// so that of overlapping searches or loads only the newest lands.
#include <cstdint>
#include <exception>
#include <functional>
#include <utility>

#include <QPointer>
#include <QObject>

#include "app/async/Cancellation.h"
#include "app/async/Run.h"
#include "app/desktop/components/DesktopLog.h"

namespace corvane::app::desktop::help {

class HelpTasks {
 public:
  explicit HelpTasks(QObject* owner) : owner_(owner) {}
  ~HelpTasks() { cancellation_.cancel(); }
  HelpTasks(const HelpTasks&) = delete;
  HelpTasks& operator=(const HelpTasks&) = delete;

  // Runs `task` and hands its value to `land` while the owner lives.
  template <class T>
  void run(async::Executor& main, async::Task<T> task, std::function<void(T)> land) {
    QPointer<QObject> guard(owner_);
    async::start<T>(
        main, std::move(task),
        [guard, land = std::move(land)](async::detail::Outcome<T> outcome) {
          if (!guard) return;
          if (outcome.failure) {
            logFailure("help", outcome.failure);
            return;
          }
          land(std::move(*outcome.value));
        },
        cancellation_.token());
  }

 private:
  QObject* owner_;
  async::CancellationSource cancellation_;
};

// Each new search or load takes the next number; an answer lands only while its number is the last.
class Generations {
 public:
  std::uint64_t next() { return ++last_; }
  bool isLatest(std::uint64_t generation) const { return generation == last_; }

 private:
  std::uint64_t last_ = 0;
};

}  // namespace corvane::app::desktop::help
