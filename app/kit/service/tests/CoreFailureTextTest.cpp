// The core's failure texts that are program or service words become sentences; a sentence stays.
#include <string>

#include <gtest/gtest.h>

#include "app/bridge/SessionRecords.h"
#include "app/kit/service/CoreFailureText.h"
#include "app/kit/service/Failure.h"
#include "app/kit/service/UserMessage.h"

namespace corvane::app::kit {
namespace {

// Rows are compared whole and exactly, so a change of wording in the product has to be made here
// as well. The last rows show that a text must fit a known form completely: "timed out" is
// replaced but "timed out." is kept, and "rooms unavailable" is kept because it carries no status,
// while "rooms unavailable (503)" is replaced and keeps its 503.
TEST(CoreFailureText, ServiceAndProgramWordsBecomeSentences) {
  struct Case {
    std::string text;
    std::string sentence;
  };
  // Held once because three of the socket words must give the very same sentence.
  const std::string offline = "You're offline, or Corvane Chat can't be reached. Try again.";
  const Case cases[] = {
      {"invalid message", "This message can't be sent: it is too long, or holds something that can't be sent."},
      {"upload failed", "The file couldn't be uploaded. Try again."},
      // The socket's state words.
      {"closed", offline},
      {"disconnected", offline},
      {"not connected", offline},
      {"timed out", "That took too long. Check your connection and try again."},
      // Refusals: a known code in words, any other named inside a sentence, never alone.
      {"code:stale-epoch stale epoch", "The conversation changed at the same moment. Try again."},
      {"code:rate-limited", "That was too much at once. Wait a moment and try again."},
      {"code:not-member not a member of this room", "You're not a member of this conversation."},
      {"code:forbidden no", "You're not allowed to do that here."},
      {"code:commit-refused room epoch out of range", "The service refused this (commit-refused). Try again later."},
      {"code:", "The service refused this. Try again later."},
      // A status inside a sentence; the service's body never shows.
      {"rooms unavailable (503)", "Your conversations couldn't be loaded (503). Try again."},
      {"room creation failed (409: {\"error\":\"conflict\"})", "The conversation couldn't be made (409). Try again."},
      {"room creation failed (no id)",
       "The conversation couldn't be made: the service's answer couldn't be read. Try again."},
      {"history unavailable (500)", "This conversation's messages couldn't be loaded (500). Try again."},
      {"could not remove the device (404)", "The device couldn't be removed (404). Try again."},
      {"unexpected answer: missing field `roomId`", "The service's answer couldn't be read. Try again later."},
      // Sentences and texts of other forms stay as they are.
      {"That name is taken.", "That name is taken."},
      {"The service can't be reached.", "The service can't be reached."},
      {"timed out.", "timed out."},
      {"rooms unavailable", "rooms unavailable"},
      {"", ""},
  };
  // The raw text is streamed so that a failing row names itself, and EXPECT_EQ lets the remaining
  // rows run.
  for (const Case& c : cases) EXPECT_EQ(coreFailureSentence(c.text), c.sentence) << c.text;
}

// Covers two routes to the user, a NativeError given to userMessage and an exception turned into a
// Failure. Both have to pass the core's text through coreFailureSentence.
TEST(CoreFailureText, EveryCoreFailureShownGoesThroughIt) {
  // The expectation calls coreFailureSentence instead of repeating its sentence, so this check
  // follows the wording in the table above.
  const bridge::NativeError refused = bridge::NativeError::refused("invalid message");
  EXPECT_EQ(userMessage(refused), coreFailureSentence("invalid message"));
  // make_exception_ptr wraps the error without a throw and catch here. The 500 has to survive from
  // the raw text into the sentence.
  const Failure failure = Failure::of(std::make_exception_ptr(bridge::NativeError::state("rooms unavailable (500)")));
  EXPECT_EQ(failure.message, "Your conversations couldn't be loaded (500). Try again.");
  // Rewording the text must not lose the kind: a refusal stays a refusal.
  EXPECT_EQ(Failure::of(std::make_exception_ptr(bridge::NativeError::refused("code:stale-epoch x"))).kind,
            Failure::Kind::refused);
}

}  // namespace
}  // namespace corvane::app::kit
