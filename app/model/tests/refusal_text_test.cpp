/*
 * Checks how a refused request becomes text for the user: a JSON object's string message is shown
 * with its first character upper-cased, and a body without one gives a fixed sentence holding the
 * status.
 */
#include <gtest/gtest.h>

#include "app/model/values/RefusalText.h"

namespace corvane::app::model {
namespace {

TEST(RefusalTextTest, TheServicesMessageWithItsFirstCharacterUpperCased) {
  struct Case {
    int status;
    const char* body;
    const char* text;
  };
  // An empty message is still a message and stays empty, without the fallback. Upper-casing
  // follows Unicode and can lengthen the text, as "ß" becomes "SS".
  const Case cases[] = {
      {403, R"({"message":"not allowed"})", "Not allowed"},
      {500, R"({"message":"try again later","error":"x"})", "Try again later"},
      {400, R"({"message":""})", ""},
      {400, R"({"message":"ßig"})", "SSig"},
      {400, R"({"message":"élan vital"})", "Élan vital"},
      {409, R"({"message":"Already"})", "Already"},
      {422, R"({"message":12})", "That didn't work (422)."},
      {404, "not json", "That didn't work (404)."},
      {404, "", "That didn't work (404)."},
      {500, R"(["message"])", "That didn't work (500)."},
      {500, R"("message")", "That didn't work (500)."},
      {418, R"({"error":"teapot"})", "That didn't work (418)."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusalText(c.status, c.body), c.text) << c.body;
}

}  // namespace
}  // namespace corvane::app::model
