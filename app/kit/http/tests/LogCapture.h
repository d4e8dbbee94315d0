#pragma once

#include <QString>
#include <QtGlobal>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::app::kit::testing {

// Collects the messages logged while it lives, with their categories, instead of printing them;
// the handler before it is put back at the end. One at a time per process.
class LogCapture {
 public:
  struct Line {
    std::string category;
    std::string text;
  };

  LogCapture() { previous_ = qInstallMessageHandler(&LogCapture::collect); }
  ~LogCapture() {
    qInstallMessageHandler(previous_);
    std::lock_guard lock(mutex());
    lines().clear();
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Line> taken() const {
    std::lock_guard lock(mutex());
    return lines();
  }

 private:
  static void collect(QtMsgType, const QMessageLogContext& context, const QString& text) {
    std::lock_guard lock(mutex());
    lines().push_back({context.category ? context.category : "", text.toStdString()});
  }
  static std::mutex& mutex() {
    static std::mutex held;
    return held;
  }
  static std::vector<Line>& lines() {
    static std::vector<Line> held;
    return held;
  }

  QtMessageHandler previous_ = nullptr;
};

}  // namespace corvane::app::kit::testing
