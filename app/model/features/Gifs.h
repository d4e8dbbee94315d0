#pragma once
// The service's GIF search and the GIF media it fetches on the client's behalf, through the
// session scope: an answer for an ended session is dropped.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/async/Task.h"
#include "app/kit/http/Bytes.h"
#include "app/model/Failure.h"
#include "app/model/SessionAccess.h"
#include "app/model/values/MessageExtras.h"

namespace corvane::app::model {

class Gifs {
 public:
  explicit Gifs(SessionAccess access) : access_(access) {}

  // The GIFs for the query with spaces and tabs trimmed off both ends, at most kMaxGifResults, in
  // the service's order. An answer that does not decode is a decoding failure.
  async::Task<Outcome<std::vector<GifRef>>> search(std::string query);
  // The bytes of a GIF of an https address, fetched through the service; none otherwise.
  async::Task<std::optional<kit::Bytes>> data(std::string url);

 private:
  SessionAccess access_;
};

}  // namespace corvane::app::model
