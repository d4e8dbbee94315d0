/*
 * Reads a Missing from a stream of JSON events. The reader insists on an object, then passes each
 * member's value to a child reader chosen when its key arrives. At the closing brace the kept
 * members are replayed as one object into the reader of out.key, whose refusal becomes this one's.
 */
#include "chat/records_missing.h"

#include <string>
#include <utility>

#include "json/read.h"
#include "json/value_events.h"

namespace corvane::chat {
namespace {

constexpr std::string_view kExpected = "struct Missing";

// "generations" is read at once; every other member is kept, unread, in arrival order, and read
// as the PublishedKey after the closing brace.
class MissingReader final : public json::Reader {
 public:
  explicit MissingReader(Missing& out) : out_(out) {}

  json::Step scalar(json::Scalar& value) override {
    return open_ ? json::Step::delegate(*child_) : json::invalid_type(json::describe(value), kExpected);
  }
  json::Step begin_object() override {
    if (open_) return json::Step::delegate(*child_);
    open_ = true;
    return json::Step::more();
  }
  json::Step begin_array() override {
    return open_ ? json::Step::delegate(*child_) : json::invalid_type("sequence", kExpected);
  }

  json::Step key(std::string& key) override {
    if (key == "generations") {
      // The check stands here because "generations" never enters kept_, so the replay could not
      // notice a second one.
      if (has_generations_) return json::Step::refuse("duplicate field `generations`");
      has_generations_ = true;
      child_ = json::reader_for(out_.generations);
    } else {
      json::Member& member = kept_.emplace_back();
      member.first = std::move(key);
      // The child writes into the kept member in place. A later emplace_back may move the members,
      // but child_ is replaced before it is used again.
      child_ = json::reader_for(member.second);
    }
    return json::Step::more();
  }

  json::Step end_object() override {
    if (!has_generations_) return json::Step::refuse("missing field `generations`");
    const auto key_reader = json::reader_for(out_.key);
    json::ReadStack stack(*key_reader);
    if (!json::feed_object(kept_, stack)) return json::Step::refuse(stack.refusal());
    return json::Step::done();
  }

 private:
  Missing& out_;
  bool open_ = false;
  bool has_generations_ = false;
  std::vector<json::Member> kept_;
  std::unique_ptr<json::Reader> child_;
};

}  // namespace

std::unique_ptr<json::Reader> Missing::json_reader(Missing& out) { return std::make_unique<MissingReader>(out); }

}  // namespace corvane::chat
