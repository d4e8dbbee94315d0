/*
 * Rewords a failure text from the core as a sentence for the user. `coreFailureSentence` compares
 * it with the exact words, then the two prefixes, then the requests that carry a status, and the
 * first match decides. The wording lives in constant tables of string literals, so a further text
 * of a known form needs a new row and no new code. A text that matches nothing is returned
 * unchanged.
 */
#include "app/kit/service/CoreFailureText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace corvane::app::kit {

namespace {

constexpr const char* kOffline = "You're offline, or Corvane Chat can't be reached. Try again.";
constexpr const char* kTooSlow = "That took too long. Check your connection and try again.";

struct Words {
  std::string_view words;
  const char* sentence;
};

constexpr std::array kExactWords{
    Words{"upload failed", "The file couldn't be uploaded. Try again."},
    Words{"invalid message", "This message can't be sent: it is too long, or holds something that can't be sent."},
    Words{"closed", kOffline},
    Words{"disconnected", kOffline},
    Words{"not connected", kOffline},
    Words{"offline", kOffline},
    Words{"timed out", kTooSlow},
};

// The service's codes of a refusal that a person can act on; any other says only that it refused.
constexpr std::array kRefusalCodes{
    Words{"stale-epoch", "The conversation changed at the same moment. Try again."},
    Words{"rate-limited", "That was too much at once. Wait a moment and try again."},
    Words{"not-member", "You're not a member of this conversation."},
    Words{"not-found", "That conversation no longer exists."},
    Words{"forbidden", "You're not allowed to do that here."},
};

// "<request> (<status>)" or "<request> (<status>: <body>)": the sentence's start, the status after it.
struct StatusWords {
  std::string_view request;
  const char* sentence;
};

constexpr std::array kStatusWords{
    StatusWords{"chat unavailable", "Chat can't be reached right now"},
    StatusWords{"device registration failed", "This device couldn't be registered"},
    StatusWords{"rooms unavailable", "Your conversations couldn't be loaded"},
    StatusWords{"history unavailable", "This conversation's messages couldn't be loaded"},
    StatusWords{"members unavailable", "The conversation's members couldn't be loaded"},
    StatusWords{"download failed", "The file couldn't be downloaded"},
    StatusWords{"delete failed", "The file couldn't be deleted"},
    StatusWords{"could not remove the device", "The device couldn't be removed"},
    StatusWords{"room creation failed", "The conversation couldn't be made"},
    StatusWords{"upload failed", "The file couldn't be uploaded"},
    StatusWords{"request failed", "The request failed"},
};

constexpr std::string_view kRefusalPrefix = "code:";
constexpr std::string_view kUnexpectedAnswer = "unexpected answer: ";

// More than three digits are not taken for a status. The cast matters: `isdigit` is undefined for
// a negative char, which a byte of UTF-8 text can be.
bool allDigits(std::string_view text) {
  return !text.empty() && text.size() <= 3 &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// The status of "<request> (<status>)" or "<request> (<status>: …)"; none for any other form.
std::optional<std::string_view> statusAfter(std::string_view text, std::string_view request) {
  if (!text.starts_with(request)) return std::nullopt;
  std::string_view rest = text.substr(request.size());
  if (!rest.starts_with(" (") || !rest.ends_with(')')) return std::nullopt;
  // The two tests above guarantee at least the three characters " ()", so `size() - 3` cannot
  // wrap. From " (503: busy)" this keeps "503: busy", and the cut at the colon leaves "503", so
  // the body is not shown. The result is a view into `text` and lives no longer than it.
  rest = rest.substr(2, rest.size() - 3);
  const std::string_view status = rest.substr(0, rest.find(':'));
  if (!allDigits(status)) return std::nullopt;
  return status;
}

std::string refusalSentence(std::string_view refusal) {
  // The code ends at the first space: "stale-epoch 7" is looked up as "stale-epoch". An unknown
  // code is shown in the sentence, and an empty one gets the sentence without brackets.
  const std::string_view code = refusal.substr(0, refusal.find(' '));
  for (const Words& known : kRefusalCodes) {
    if (known.words == code) return known.sentence;
  }
  if (code.empty()) return "The service refused this. Try again later.";
  return "The service refused this (" + std::string(code) + "). Try again later.";
}

}  // namespace

std::string coreFailureSentence(std::string_view text) {
  // Compares the whole text, so "upload failed" ends here while "upload failed (413)" goes on to
  // the status table, which lists the same words.
  for (const Words& known : kExactWords) {
    if (known.words == text) return known.sentence;
  }
  if (text.starts_with(kRefusalPrefix)) return refusalSentence(text.substr(kRefusalPrefix.size()));
  if (text.starts_with(kUnexpectedAnswer)) return "The service's answer couldn't be read. Try again later.";
  for (const StatusWords& known : kStatusWords) {
    // Must come before the looser test below, which would match this form too and lose the number.
    if (const std::optional<std::string_view> status = statusAfter(text, known.request)) {
      return std::string(known.sentence) + " (" + std::string(*status) + "). Try again.";
    }
    // The length is tested before the two characters are read. A number of four digits in the
    // brackets also ends here.
    if (text.starts_with(known.request) && text.size() > known.request.size() + 1 &&
        text[known.request.size()] == ' ' && text[known.request.size() + 1] == '(') {
      // The request's own words without a status ("room creation failed (no id)").
      return std::string(known.sentence) + ": the service's answer couldn't be read. Try again.";
    }
  }
  // A request's words without brackets, such as "rooms unavailable", come out here as they are.
  return std::string(text);
}

}  // namespace corvane::app::kit
