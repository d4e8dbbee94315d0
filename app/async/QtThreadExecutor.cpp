#include "app/async/QtThreadExecutor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "app/async/SignalStack.h"

namespace corvane::app::async {

struct QtThreadExecutor::Queue {
  std::mutex mutex;
  std::deque<Job> jobs;
  bool wakePending = false;

  // Runs what is queued now; jobs posted meanwhile wait for their own wake-up, so one busy
  // producer cannot starve the rest of the event loop.
  void drain() {
    std::deque<Job> batch;
    {
      std::lock_guard lock(mutex);
      batch.swap(jobs);
      wakePending = false;
    }
    for (auto& job : batch) job();
  }
};

// Lives on the target thread and drains the queue when its wake-up event arrives.
class QtThreadExecutor::Receiver final : public QObject {
 public:
  explicit Receiver(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

  static QEvent::Type wakeType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

 protected:
  bool event(QEvent* e) override {
    // The wake-up event is made under the queue's lock (see post); taking it here orders the
    // event's making before this read for ThreadSanitizer, which cannot see Qt's own hand-off.
    { std::lock_guard lock(queue_->mutex); }
    if (e->type() != wakeType()) return QObject::event(e);
    queue_->drain();
    return true;
  }

 private:
  std::shared_ptr<Queue> queue_;
};

QtThreadExecutor::QtThreadExecutor(QThread* thread)
    : queue_(std::make_shared<Queue>()), receiver_(new Receiver(queue_)) {
  if (thread == nullptr) throw std::invalid_argument("an executor needs a Qt thread");
  receiver_->moveToThread(thread);
  // The first job on the thread: a fault handler must find a stack there even after an overflow.
  post([] { giveThreadSignalStack(); });
}

QtThreadExecutor::~QtThreadExecutor() {
  // A thread that has finished runs no deferred deletion any more: its receiver goes at once.
  QThread* home = receiver_->thread();
  if (home == QThread::currentThread() || home->isFinished()) {
    delete receiver_;
  } else {
    receiver_->deleteLater();
  }
}

bool QtThreadExecutor::idle() const {
  std::lock_guard lock(queue_->mutex);
  return queue_->jobs.empty();
}

void QtThreadExecutor::post(Job job) {
  QEvent* wake = nullptr;
  {
    std::lock_guard lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    if (!std::exchange(queue_->wakePending, true)) wake = new QEvent(Receiver::wakeType());
  }
  if (wake != nullptr) QCoreApplication::postEvent(receiver_, wake);
}

bool QtThreadExecutor::isCurrent() const { return receiver_->thread() == QThread::currentThread(); }

namespace {

QThread* applicationThread() {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) throw std::logic_error("the main-thread executor needs a QCoreApplication");
  return app->thread();
}

}  // namespace

MainThreadExecutor::MainThreadExecutor() : QtThreadExecutor(applicationThread()) {}

}  // namespace corvane::app::async
