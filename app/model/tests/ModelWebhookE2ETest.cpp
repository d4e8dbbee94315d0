// A webhook posts into a group, against corvane-devservice: the post reaches the members under the
// hook's name, and the webhook, a member of the room that posts through a socket of the service's
// own, is never online to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "app/model/AppModel.h"
#include "app/model/IgnoringAnswer.h"
#include "app/model/tests/ModelServiceFixture.h"
#include "app/model/tests/BannerReports.h"

namespace corvane::app::model::testing {
namespace {

TEST_F(ModelServiceE2E, AWebhooksPostArrivesUnderItsNameAndTheWebhookIsNeverOnline) {
  model = signedInModel(first, "alice@example.com");
  bob = signedInModel(third, "bob@example.com");
  ASSERT_TRUE(model->session() && bob->session());
  const auto made = taskValue(
      model->sending().createRoom(RoomType::group, {bob->session()->userId()}, std::string("Builds"), std::nullopt));
  ASSERT_TRUE(made && *made) << model->error().value_or("");
  const std::string room = **made;
  const auto address = taskValue(inBanner(*model, model->roomAdmin().createHook(room, "CI bot")));
  ASSERT_TRUE(address && *address) << model->error().value_or("");

  kit::HTTPRequest post;
  post.method = "POST";
  post.url = **address;
  kit::setHeader(post.headers, "Content-Type", "application/json");
  const std::string text = R"({"text":"build 12 passed"})";
  post.body.assign(text.begin(), text.end());
  const auto answered = taskValue(first.network.http->send(std::move(post)));
  ASSERT_TRUE(answered);
  ASSERT_EQ(answered->status, 202) << std::string(answered->body.begin(), answered->body.end());

  // Bob's device reads the room and the post in it.
  run(ignoringAnswer(bob->refresher().run()));
  const auto posted = [&]() -> std::optional<Line> {
    const auto log = bob->logs().find(room);
    if (log == bob->logs().end()) return std::nullopt;
    for (const Line& line : log->second.lines()) {
      if (line.payload && line.payload->text == "build 12 passed") return line;
    }
    return std::nullopt;
  };
  ASSERT_TRUE(pumpUntil([&] { return posted().has_value(); }, kHangGuard)) << bob->diagnosticsText();
  const Line line = *posted();
  EXPECT_TRUE(line.user.starts_with("hook:")) << line.user;
  EXPECT_EQ(line.payload->senderName, "CI bot");

  // Both devices have heard all the service said of who is online (the webhook's socket opened
  // before it posted): the other person is, the webhook is not.
  ASSERT_TRUE(pumpUntil(twiceInARow([&] {
                          return first.http->inFlight() == 0 && third.http->inFlight() == 0 && pool.idle() &&
                                 main.idle();
                        }),
                        kHangGuard));
  EXPECT_TRUE(bob->presence().contains(model->session()->userId()));
  for (const AppModel* each : {model.get(), bob.get()}) {
    EXPECT_FALSE(each->presence().contains(line.user));
    EXPECT_TRUE(std::none_of(each->presence().begin(), each->presence().end(),
                             [](const auto& entry) { return entry.first.starts_with("hook:"); }));
  }
}

}  // namespace
}  // namespace corvane::app::model::testing
