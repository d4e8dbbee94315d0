// The model's help desk over the real kit against corvane-devservice: a request's whole life,
// kept across a restart of the service, and an administrator's view of everyone's requests.
#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include "app/kit/http/ExtraTrust.h"
#include "app/model/tests/ModelServiceFixture.h"

namespace corvane::app::desktop::help {
namespace {

using model::testing::kHangGuard;
using namespace std::chrono_literals;

// Adds to the shared service fixture a way to get a task's value and a way to steer the service
// from outside the model.
class HelpServiceE2E : public model::testing::ModelServiceE2E {
 protected:
  // The constructor runs before gtest's SetUp, so the options are in place by then; the restart
  // below passes the same ones again. They give the first account the view of everyone's requests.
  HelpServiceE2E() { serviceOptions = {"--admin", "alice"}; }

  // Turns a task with a value into the void task that run() takes, and returns the value once
  // run() is done. The optional lets T have no default constructor, and sharing it keeps it alive
  // for the coroutine.
  template <class T>
  T await(async::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    // The lambda captures nothing and takes both as parameters: a coroutine's frame keeps its
    // parameters, while captures would stay in the temporary lambda object and be lost with it.
    run([](async::Task<T> inner, std::shared_ptr<std::optional<T>> into) -> async::Task<void> {
      into->emplace(co_await std::move(inner));
    }(std::move(task), result));
    EXPECT_TRUE(result->has_value());
    return std::move(**result);
  }

  // A test control of the service; its status.
  int control(const std::string& pathAndQuery) {
    // -1 means no reply yet. A request that fails without an HTTP status stores 0, so the wait
    // ends then too; -1 comes back only if the wait runs out. It is atomic because the reply may
    // be handled on another thread than the waiting one.
    auto status = std::make_shared<std::atomic<int>>(-1);
    const QSslConfiguration tls = kit::tlsConfiguration(service.caFile());
    const std::string url = base + pathAndQuery;
    // Queued to the application object's thread, because a network manager has to be used on the
    // thread it was created on.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [url, tls, status] {
          auto* manager = new QNetworkAccessManager();
          QNetworkRequest request(QUrl(QString::fromStdString(url)));
          request.setSslConfiguration(tls);
          request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
          QNetworkReply* reply = manager->post(request, QByteArray("Try signing in again now."));
          QObject::connect(reply, &QNetworkReply::finished, [reply, manager, status] {
            *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            // Deleted later, since the reply is still emitting the signal that runs this.
            reply->deleteLater();
            manager->deleteLater();
          });
        },
        Qt::QueuedConnection);
    EXPECT_TRUE(async::testing::pumpUntil([status] { return status->load() != -1; }, kHangGuard));
    return status->load();
  }
};

TEST_F(HelpServiceE2E, ARequestAnsweredRepliedResolvedRatedAndKeptAcrossARestart) {
  model = std::make_unique<model::AppModel>(services(first));
  run(model->signIn("alice@example.com"));
  ASSERT_EQ(model->phase(), model::AppModel::Phase::ready);
  const model::HelpDesk& desk = model->helpDesk();

  // The spaces around the text do not keep the search from finding its one article.
  auto articles = await(desk.helpArticles(" inv "));
  ASSERT_TRUE(articles) << articles.error().message;
  ASSERT_EQ(articles->size(), 1u);
  auto page = await(desk.helpArticle((*articles)[0].slug));
  ASSERT_TRUE(page) << page.error().message;
  EXPECT_EQ(page->article.title, "Find your invoices");

  auto created = await(desk.createHelpTicket(app::help::HelpCategory::account_access, "Can't sign in", "It fails.", true));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->number, "1001");
  EXPECT_EQ(created->status, "new");

  // Plays the support side: it posts an answer to the ticket, which is what turns the status label
  // to "Reply waiting" below.
  ASSERT_EQ(control("/control/help-answer?ticket=" + created->id), 200);
  auto mine = await(desk.helpTickets(false));
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->tickets.size(), 1u);
  EXPECT_EQ(app::help::ticketStatusLabel(mine->tickets[0]), "Reply waiting");
  EXPECT_TRUE(mine->canSeeOrg);

  ASSERT_TRUE(await(desk.replyToHelpTicket(created->id, "Still failing")));
  ASSERT_TRUE(await(desk.setHelpTicketResolved(created->id, true)));
  ASSERT_TRUE(await(desk.rateHelpTicket(created->id, true)));
  // A second rating is refused, and the "good" read after the restart shows that it changed
  // nothing.
  auto twice = await(desk.rateHelpTicket(created->id, false));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "This request is rated already");

  // Kept before the stop, so the service can come back on the port the signed-in model already
  // uses.
  const int port = service.port();
  service.stop();
  // An empty result means the service did not start.
  ASSERT_FALSE(service.start(port, serviceOptions).empty());
  auto thread = await(desk.helpTicket(created->id));
  ASSERT_TRUE(thread) << thread.error().message;
  EXPECT_EQ(thread->ticket.status, "resolved");
  EXPECT_EQ(thread->ticket.rating, "good");
  // Oldest first: the opening message, the support answer, then the reply. The answer is not the
  // user's own and carries no author name.
  ASSERT_EQ(thread->messages.size(), 3u);
  EXPECT_TRUE(thread->messages[0].mine);
  EXPECT_FALSE(thread->messages[1].mine);
  EXPECT_FALSE(thread->messages[1].authorName);
  EXPECT_EQ(thread->messages[2].body, "Still failing");
}

TEST_F(HelpServiceE2E, TheAdministratorListsEveryonesRequests) {
  // A second account with its own model and no administrator rights: asking for everyone's
  // requests fails, and its own list says it may not see them.
  bob = std::make_unique<model::AppModel>(services(third));
  run(bob->signIn("bob@example.com"));
  const model::HelpDesk& bobDesk = bob->helpDesk();
  ASSERT_TRUE(await(bobDesk.createHelpTicket(app::help::HelpCategory::billing_plan, "Invoice", "Missing", false)));
  auto bobs = await(bobDesk.helpTickets(true));
  ASSERT_FALSE(bobs);
  EXPECT_FALSE(await(bobDesk.helpTickets(false))->canSeeOrg);

  model = std::make_unique<model::AppModel>(services(first));
  run(model->signIn("alice@example.com"));
  const model::HelpDesk& desk = model->helpDesk();
  ASSERT_TRUE(await(desk.createHelpTicket(app::help::HelpCategory::general, "Question", "Hello", false)));
  auto everyone = await(desk.helpTickets(true));
  ASSERT_TRUE(everyone) << everyone.error().message;
  // One request from each account; the administrator's own list still holds just the one.
  EXPECT_EQ(everyone->tickets.size(), 2u);
  EXPECT_EQ(await(desk.helpTickets(false))->tickets.size(), 1u);
}

}  // namespace
}  // namespace corvane::app::desktop::help
