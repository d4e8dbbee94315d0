/*
 * Routes each event to the innermost open reader, which is the back of open_, and acts on the Step
 * it returns. Events that start a value go through start_value, which may change the stack before
 * the event is taken; keys and ends go straight to apply. The stack holds plain pointers, so a
 * child must outlive its time on it.
 */
#include "json/events.h"

namespace corvane::json {

// A well-behaved parser never sends these to a reader that has not opened a container.
Step Reader::key(std::string&) { return Step::refuse("unexpected object key"); }
Step Reader::end_object() { return Step::refuse("unexpected end of object"); }
Step Reader::end_array() { return Step::refuse("unexpected end of array"); }

template <class Deliver>
bool ReadStack::start_value(Deliver deliver) {
  // The same event is offered again after each change. For an optional list in a record, "[" makes
  // the record delegate to the optional reader, which hands over to the list reader; that one
  // answers More, leaving record and list open.
  while (!open_.empty()) {
    Step step = deliver(*open_.back());
    if (step.kind() == Step::Kind::HandOver) {
      // Replacing the entry means that the child's Done returns straight to the wrapper's parent.
      open_.back() = step.child();
    } else if (step.kind() == Step::Kind::Delegate) {
      open_.push_back(step.child());
    } else {
      return apply(std::move(step));
    }
  }
  return refuse("unexpected value after the end");
}

bool ReadStack::apply(Step step) {
  switch (step.kind()) {
    case Step::Kind::More: return true;
    case Step::Kind::Done: open_.pop_back(); return true;
    case Step::Kind::Delegate:
    case Step::Kind::HandOver: break;  // only the first event of a value may be handed on
    case Step::Kind::Refuse: return refuse(std::move(step.description()));
  }
  return refuse("unexpected event");
}

bool ReadStack::refuse(std::string description) {
  refusal_ = std::move(description);
  return false;
}

bool ReadStack::scalar(Scalar& value) {
  return start_value([&value](Reader& reader) { return reader.scalar(value); });
}

bool ReadStack::begin_object() {
  // Counted before the test, so level 128 is accepted and level 129 refused.
  if (++depth_ > kMaxDepth) return refuse("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
  return start_value([](Reader& reader) { return reader.begin_object(); });
}

bool ReadStack::begin_array() {
  if (++depth_ > kMaxDepth) return refuse("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
  return start_value([](Reader& reader) { return reader.begin_array(); });
}

bool ReadStack::key(std::string& key) {
  if (open_.empty()) return refuse("unexpected object key");
  return apply(open_.back()->key(key));
}

bool ReadStack::end_object() {
  if (open_.empty()) return refuse("unexpected end of object");
  --depth_;
  return apply(open_.back()->end_object());
}

bool ReadStack::end_array() {
  if (open_.empty()) return refuse("unexpected end of array");
  --depth_;
  return apply(open_.back()->end_array());
}

}  // namespace corvane::json
