#pragma once

#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/async/Callback.h"
#include "app/async/tests/TestSupport.h"
#include "app/kit/http/KitClock.h"
#include "app/platform/ClientErrorReport.h"
#include "app/platform/ReportSender.h"

namespace corvane::app::platform::testing {

// A clock that stands where the test puts it.
class ManualClock final : public kit::KitClock {
 public:
  explicit ManualClock(double seconds = 1741338300.0) : seconds_(seconds) {}
  kit::Date now() const override { return kit::Date(std::chrono::duration<double>(seconds_.load())); }
  void set(double seconds) { seconds_.store(seconds); }
  // Load and store are separate steps, so one thread should move the clock; others may read now()
  // meanwhile.
  void advance(double seconds) { seconds_.store(seconds_.load() + seconds); }

 private:
  std::atomic<double> seconds_;
};

// Answers batches from a queue of outcomes (`sent` once it runs dry) and records every batch.
// With hold(), the next send waits until release().
class FakeSender final : public ReportSender {
 public:
  void answer(std::initializer_list<ReportSendOutcome> outcomes) {
    std::lock_guard lock(mutex_);
    outcomes_.insert(outcomes_.end(), outcomes);
  }
  // The outcome once the queue runs dry.
  void otherwise(ReportSendOutcome outcome) {
    std::lock_guard lock(mutex_);
    otherwise_ = outcome;
  }
  void hold() { holding_.store(true); }
  // Does nothing when no send is parked, and leaves a hold that no send has met yet in force.
  void release() {
    std::optional<async::Completion<void>> waiting;
    {
      std::lock_guard lock(mutex_);
      waiting.swap(waiting_);
    }
    // Resolved after the lock is gone: the resumed send goes on to take(), which locks the same
    // mutex and would deadlock if it ran right here.
    if (waiting) waiting->resolve();
  }
  bool isWaiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.has_value();
  }
  std::vector<std::vector<ClientErrorReport>> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

  async::Task<ReportSendOutcome> send(std::vector<ClientErrorReport> batch, std::string path) override {
    // The exchange uses up the hold, so one send parks and those after it pass straight through.
    if (holding_.exchange(false)) {
      auto park = [this](async::Completion<void> done) {
        std::lock_guard lock(mutex_);
        waiting_.emplace(std::move(done));
      };
      co_await async::callback<void>(std::move(park));
    }
    // Reached only after a release when held, so batches() does not show a parked batch yet.
    co_return take(std::move(batch), std::move(path));
  }

 private:
  ReportSendOutcome take(std::vector<ClientErrorReport> batch, std::string path) {
    std::lock_guard lock(mutex_);
    // Both lists grow under one lock, so the batch and the path at the same index belong to the
    // same send.
    batches_.push_back(std::move(batch));
    paths_.push_back(std::move(path));
    if (outcomes_.empty()) return otherwise_;
    const auto next = outcomes_.front();
    outcomes_.pop_front();
    return next;
  }

  mutable std::mutex mutex_;
  std::deque<ReportSendOutcome> outcomes_;
  ReportSendOutcome otherwise_ = ReportSendOutcome::sent;
  std::vector<std::vector<ClientErrorReport>> batches_;
  std::vector<std::string> paths_;
  std::optional<async::Completion<void>> waiting_;
  std::atomic<bool> holding_{false};
};

inline ClientErrorReport reportWithMessage(std::string message, bool fatal = false) {
  ClientErrorReport report;
  report.platform = "linux";
  report.appVersion = "1.4.0";
  report.message = std::move(message);
  report.fatal = fatal;
  return report;
}

using async::testing::waitUntil;

// A temporary folder for one test.
struct TempFolder {
  // QTemporaryDir deletes the folder and its contents when this object goes, so paths taken from
  // it must not be used afterwards.
  QTemporaryDir dir;
  std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()); }
};

}  // namespace corvane::app::platform::testing
