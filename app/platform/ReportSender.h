#pragma once

#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/platform/ClientErrorReport.h"

namespace corvane::app::platform {

// How posting one batch went: `sent` (the service took it), `temporary` (worth retrying later:
// the files stay), `rejected` (retrying will not help).
enum class ReportSendOutcome { sent, temporary, rejected };

// Posts one batch of reports, as the body ClientErrorReport::batchJSON gives, to a path of the
// service's API, and classifies the answer: a success status is `sent`; a failure the standard
// failure policy calls temporary (no answer, 401, 408, 429, 500 and up, the codes
// "REQUEST_IN_PROGRESS" and "ACCOUNT_CHANGED") is `temporary`; every other failure `rejected`.
// Does not throw; a sender that does is read as `temporary`.
class ReportSender {
 public:
  virtual ~ReportSender() = default;
  virtual async::Task<ReportSendOutcome> send(std::vector<ClientErrorReport> batch, std::string path) = 0;
};

}  // namespace corvane::app::platform
