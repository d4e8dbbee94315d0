// The failures that the conversation catches and shows nowhere else are logged once in
// "corvane.desktop", naming the operation and never a file's name or a room's content; a
// cancellation logs nothing.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/async/Cancellation.h"
#include "app/bridge/SessionRecords.h"
#include "app/desktop/components/AppModelFacts.h"
#include "app/desktop/conversation/AppModelComposer.h"
#include "app/desktop/conversation/AttachmentOpening.h"
#include "app/desktop/conversation/ComposerAttachments.h"
#include "app/desktop/conversation/tests/ConversationScreenFakes.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "app/model/tests/ModelFixture.h"

namespace corvane::app::desktop {
namespace {

using Lines = std::vector<std::string>;

// The core's session, whose typing signal and uploads fail with `failure` while it is set.
class FailingCallsCore final : public model::testing::FakeChatSession {
 public:
  using FakeChatSession::FakeChatSession;

  // The room is noted before the failure is thrown, so a failing call still leaves its trace.
  void typing(const std::string& room) override {
    typed.push_back(room);
    if (failure) std::rethrow_exception(failure);
  }
  // The throw happens inside the coroutine, so the failure travels in the task to whoever awaits
  // it. On success the answer is fixed, whatever file was passed.
  async::Task<std::string> uploadFile(std::string, Bytes, std::string, std::string) override {
    if (failure) std::rethrow_exception(failure);
    co_return R"({"fileId":"f1","key":"k","sha256":"s","name":"notes.txt","size":3,"type":"text/plain"})";
  }

  // Null means that the calls succeed. A failure stays set for later calls until a test replaces
  // it.
  std::exception_ptr failure;
  std::vector<std::string> typed;
};

// Picked files that exist with three bytes each, unless the test says otherwise.
PickedFileAccess pickedFiles() {
  return {[](const QString&) { return std::optional<std::int64_t>(3); },
          [](const QString&) { return std::optional<QByteArray>("abc"); },
          [](const QString&) { return std::optional<QByteArray>(); }};
}

// Public, as its base: the table's rows reach into it.
class ConversationFailureLogTest : public model::testing::ModelFixture {
 public:
  void SetUp() override {
    // Must be set before openReady, which makes the core through it. The fixture keeps a share of
    // the same core, so a test can change its failure while the model is using it.
    makeCore = [this](model::testing::Log calls) {
      auto made = std::make_shared<FailingCallsCore>(std::move(calls));
      core = made;
      return made;
    };
    openReady();
    ASSERT_NE(core, nullptr);
  }

  // Hands on the task of sendPickedFiles, built over a fresh composer on the fixture's model; the
  // tests pass it to run. Paths need not exist, since files are reached only through the given
  // access.
  async::Task<void> uploadPicked(QStringList paths, PickedFileAccess files = pickedFiles()) {
    return sendPickedFiles(std::make_shared<AppModelComposer>(*model, std::make_shared<AppModelFacts>(*model)),
                           std::move(files), &main, "r1", std::nullopt, std::move(paths));
  }

  std::shared_ptr<FailingCallsCore> core;
  // Stands apart from the core: attachment tests set their failure or bytes here, while typing and
  // upload tests set theirs on the core.
  std::shared_ptr<testing::FakeConversationModel> conversation = std::make_shared<testing::FakeConversationModel>();
};

// A place that catches a failure, made to fail with the failure given.
struct CatchingPlace {
  const char* name;
  std::function<void(ConversationFailureLogTest&, std::exception_ptr)> fail;
  std::string logged;  // the line a 503 gives
};

TEST_F(ConversationFailureLogTest, EachCaughtFailureIsLoggedOnceAndACancellationNever) {
  const CatchingPlace places[] = {
      {"the composer's typing signal",
       [](ConversationFailureLogTest& test, std::exception_ptr failure) {
         test.core->failure = std::move(failure);
         AppModelComposer(*test.model, std::make_shared<AppModelFacts>(*test.model)).typing("r1");
         EXPECT_EQ(test.core->typed.back(), "r1");
       },
       "typing failed (refused, status 503): Service unavailable"},
      {"a picked file's upload",
       [](ConversationFailureLogTest& test, std::exception_ptr failure) {
         test.core->failure = std::move(failure);
         // The run must succeed although the upload threw. The path holds a telling name, and the
         // exact comparison of the log line shows that it is left out.
         EXPECT_TRUE(test.run(test.uploadPicked({QStringLiteral("/picked/secret plans.txt")})));
       },
       "uploading a file failed (refused, status 503): Service unavailable"},
      {"a thread's attachment, opened without a banner",
       [](ConversationFailureLogTest& test, std::exception_ptr failure) {
         // This fake takes a model failure, so the exception is converted first; the other rows
         // throw it as it is.
         test.conversation->fileFailure = model::Failure::of(failure);
         model::FileRef file;
         file.fileId = "f1";
         file.name = "secret plans.txt";
         EXPECT_TRUE(test.run(openAttachmentPreview(test.conversation, "r1", file, AttachmentPreviews(QString()),
                                                    nullptr, PreviewFailures::silent, {})));
         // With silent failures the conversation gets no error to show, which leaves the log line
         // as the only trace.
         EXPECT_TRUE(test.conversation->errors.empty());
       },
       "opening an attachment failed (refused, status 503): Service unavailable"},
  };
  // Each row runs twice, first with a 503 and then with a cancellation. The trace puts the row's
  // name into any failed check.
  for (const CatchingPlace& place : places) {
    SCOPED_TRACE(place.name);
    {
      // Each round has its own capture in its own block, so the line from the 503 cannot be
      // counted in the cancellation round.
      testing::DesktopLogCapture desktopLog;
      place.fail(*this, std::make_exception_ptr(bridge::NativeError::http(503, "Service unavailable")));
      // Comparing the whole list checks the wording and the count together: a second copy of the
      // line would fail as well.
      EXPECT_EQ(desktopLog.lines(), Lines{place.logged});
    }
    {
      testing::DesktopLogCapture desktopLog;
      place.fail(*this, std::make_exception_ptr(async::CancelledError()));
      EXPECT_EQ(desktopLog.lines(), Lines{});
    }
  }
}

TEST_F(ConversationFailureLogTest, APreviewThatCannotBeWrittenIsLoggedWithoutTheFilesName) {
  // The file's bytes can be fetched, so what fails is the writing of the preview, which has a log
  // line different from that of a failed opening.
  conversation->fileBytes = {'a', 'b', 'c'};
  model::FileRef file;
  file.fileId = "f1";
  file.name = "secret plans.txt";
  testing::DesktopLogCapture desktopLog;
  // No folder for previews: the copy cannot be written.
  EXPECT_TRUE(run(openAttachmentPreview(conversation, "r1", file, AttachmentPreviews(QString()), nullptr,
                                        PreviewFailures::report, {})));
  EXPECT_EQ(desktopLog.lines(), Lines{"writing an attachment's preview file failed"});
  ASSERT_EQ(conversation->errors.size(), 1u) << "and shown, as it was";
}

TEST_F(ConversationFailureLogTest, AFailedUploadIsShownAndACancelledOneIsNot) {
  // The cancellation goes first, while the model has no error yet; after the 503 an error would
  // already be there and the check for none would mean nothing.
  core->failure = std::make_exception_ptr(async::CancelledError());
  EXPECT_TRUE(run(uploadPicked({QStringLiteral("/picked/a.txt"), QStringLiteral("/picked/b.txt")})));
  EXPECT_EQ(model->error(), std::nullopt);

  core->failure = std::make_exception_ptr(bridge::NativeError::http(503, "Service unavailable"));
  EXPECT_TRUE(run(uploadPicked({QStringLiteral("/picked/a.txt")})));
  // The person sees the bare message, without the operation and status that the log line adds.
  EXPECT_EQ(model->error(), "Service unavailable");
}

TEST_F(ConversationFailureLogTest, PickedFilesThatCannotBeReadAreLoggedWithoutTheirNames) {
  PickedFileAccess files = pickedFiles();
  // The two paths fail at different steps: "gone" has no size, while "locked" reports 3 bytes and
  // then fails to be read. That gives one line of each kind, in the order picked.
  files.size = [](const QString& path) {
    return path.contains(QStringLiteral("gone")) ? std::nullopt : std::optional<std::int64_t>(3);
  };
  files.read = [](const QString&) { return std::optional<QByteArray>(); };
  // Here only "gone" fails, so the photo conversion further down must keep one result and skip the
  // other.
  files.photo = [](const QString& path) {
    return path.contains(QStringLiteral("gone")) ? std::optional<QByteArray>() : std::optional<QByteArray>("jpeg");
  };
  // Both names contain "diary", so the loop at the end can search for a single word.
  const QStringList picked{QStringLiteral("/picked/gone diary.txt"), QStringLiteral("/picked/locked diary.txt")};

  testing::DesktopLogCapture desktopLog;
  EXPECT_TRUE(run(uploadPicked(picked, files)));
  EXPECT_EQ(desktopLog.lines(),
            (Lines{"a picked file is not a readable file: skipped", "reading a picked file failed: skipped"}));
  EXPECT_TRUE(core->typed.empty());

  // The same capture is still running, so the photo's line is added after the two above and is the
  // last one. One unreadable photo does not fail the whole conversion.
  const auto photos = outcomeOf(convertPickedPhotos(files, &main, picked));
  ASSERT_TRUE(photos.value);
  EXPECT_EQ(photos.value->size(), 1u);
  EXPECT_EQ(desktopLog.lines().back(), "reading a picked photo failed: skipped");
  for (const std::string& line : desktopLog.lines()) EXPECT_EQ(line.find("diary"), std::string::npos) << line;
}

}  // namespace
}  // namespace corvane::app::desktop
