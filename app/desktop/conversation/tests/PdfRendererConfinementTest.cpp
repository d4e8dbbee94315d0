// The PDF renderer's confinement under the preview's own launch. A stand-in renderer tries one thing
// it must not do and becomes the real renderer only when that was refused, so a shown page proves the
// refusal; the same stand-in run plainly gets through, so each try is a real one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "app/desktop/conversation/PdfPreviewRun.h"
#include "app/desktop/conversation/PdfRendererConfinement.h"
#include "app/desktop/conversation/tests/PdfFixtures.h"
#include "app/desktop/testing/DesktopLogCapture.h"
#include "testing/build_paths.h"

namespace corvane::app::desktop {
namespace {

// The probe's exit code for a try that got through (tests/PdfConfinementProbe.cpp).
constexpr int kGotThrough = 10;

struct Try {
  const char* what;
  QStringList arguments;
  // Whether the probe run plainly gets through: a machine may refuse some tries to everyone.
  bool plainlyGetsThrough = true;
};

QString probe() { return QString::fromUtf8(build_paths::pdf_confinement_probe); }
QString builtRenderer() { return QString::fromUtf8(build_paths::pdf_renderer); }

// The probe as the preview's renderer: it tries, and when refused becomes the built renderer.
std::expected<PdfPreview, PdfPreviewFailure> confinedTry(const QStringList& arguments) {
  PdfRenderer renderer = PdfRenderer::at(probe(), arguments + QStringList{QStringLiteral("--"), builtRenderer()});
  renderer.ownFiles.append(builtRenderer());
  return testing::renderWith(renderer, testing::writtenPdf(1));
}

// The probe run plainly, with nothing confining it: its exit code.
int plainTry(const QStringList& arguments) {
  QProcess process;
  process.start(probe(), arguments);
  EXPECT_TRUE(process.waitForFinished(testing::kPdfSettleMs));
  return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Each try refused under the launch, and (after it, as a try may leave something behind) got through
// plainly.
void expectRefused(const std::vector<Try>& tries) {
  for (const Try& attempt : tries) {
    const auto result = confinedTry(attempt.arguments);
    ASSERT_TRUE(result) << attempt.what << " got through or failed: " << static_cast<int>(result.error());
    EXPECT_EQ(result->pageCount, 1u) << attempt.what;
    EXPECT_EQ(result->pages.size(), 1) << attempt.what;
    if (attempt.plainlyGetsThrough) {
      EXPECT_EQ(plainTry(attempt.arguments), kGotThrough) << attempt.what;
    }
  }
}

int landlockAbi() {
  const auto confinement = PdfRendererConfinement::prepare({});
  EXPECT_TRUE(confinement) << (confinement ? std::string() : confinement.error().toStdString());
  return confinement ? confinement->landlockAbi() : 0;
}

// Whether this process itself runs without the right to gain privileges, as under some service
// managers and containers: then so does any child, confined or not.
bool alreadyWithoutNewPrivileges() { return ::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1; }

// A descriptor open in this process that a child would inherit.
class InheritableDescriptor {
 public:
  InheritableDescriptor() : descriptor_(::open("/dev/null", O_RDONLY)) {}
  ~InheritableDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  InheritableDescriptor(const InheritableDescriptor&) = delete;
  InheritableDescriptor& operator=(const InheritableDescriptor&) = delete;
  QString number() const { return QString::number(descriptor_); }

 private:
  int descriptor_;
};

TEST(PdfRendererConfinementTest, TheRendererOpensNoSocketAndHoldsNothingOfTheProgram) {
  const InheritableDescriptor inherited;
  expectRefused({
      {"an IPv4 socket", {QStringLiteral("inet")}},
      {"an IPv6 socket", {QStringLiteral("inet6")}},
      {"a local socket", {QStringLiteral("unix")}},
      {"a netlink socket", {QStringLiteral("netlink")}},
      {"an io_uring, which could open sockets past the filter", {QStringLiteral("io_uring")}, false},
      {"gaining privileges", {QStringLiteral("privileges")}, !alreadyWithoutNewPrivileges()},
      {"an inherited descriptor", {QStringLiteral("descriptor"), inherited.number()}},
  });
}

TEST(PdfRendererConfinementTest, WhereLandlockIsOfferedTheRendererReadsOnlyTheSystemsFolders) {
  const int abi = landlockAbi();
  if (abi == 0) {
    GTEST_SKIP() << "this kernel offers no Landlock, so the renderer's files are not limited here; the "
                    "socket and descriptor checks run without it";
  }
  QTemporaryFile homeFile(QDir::homePath() + QStringLiteral("/corvane-confinement-XXXXXX"));
  ASSERT_TRUE(homeFile.open());
  ASSERT_EQ(homeFile.write("the person's own"), 16);
  homeFile.close();
  const QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString made = folder.filePath(QStringLiteral("made"));
  std::vector<Try> tries = {
      {"reading a file in the home folder", {QStringLiteral("read"), homeFile.fileName()}},
      {"making a file", {QStringLiteral("make"), made}},
  };
  if (abi >= 6) {
    tries.push_back({"signalling a process outside",
                     {QStringLiteral("signal"), QString::number(QCoreApplication::applicationPid())}});
  }
  expectRefused(tries);
}

TEST(PdfRendererConfinementTest, AConfinementThatCannotBeEnteredRunsNothing) {
  auto prepared = PdfRendererConfinement::prepare({probe()});
  ASSERT_TRUE(prepared) << prepared.error().toStdString();
  const PdfRendererConfinement refused = PdfRendererConfinement::withRefusedFilterForTesting();
  struct Case {
    const char* what;
    const PdfRendererConfinement* confinement;
    int exitCode;
  };
  // The probe, refused a socket, exits with 0; a child that could not be confined exits before it runs.
  for (const Case& c : {Case{"entered", &*prepared, 0}, Case{"refused by the kernel", &refused, 127}}) {
    QProcess process;
    const PdfRendererConfinement* confinement = c.confinement;
    process.setChildProcessModifier([confinement] {
      if (!confinement->enter()) ::_exit(127);
    });
    process.start(probe(), {QStringLiteral("inet")});
    ASSERT_TRUE(process.waitForFinished(testing::kPdfSettleMs)) << c.what;
    EXPECT_EQ(process.exitCode(), c.exitCode) << c.what;
  }
}

TEST(PdfRendererConfinementTest, TheLogSaysWhichConfinementApplied) {
  const int abi = landlockAbi();
  testing::DesktopLogCapture log;
  ASSERT_TRUE(testing::renderWith(testing::builtPdfRenderer(), testing::writtenPdf(1)));
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("no sockets (seccomp)"), std::string::npos) << lines[0];
  const std::string landlock =
      abi > 0 ? "(Landlock ABI " + std::to_string(abi) + ")" : std::string("the kernel offers no Landlock");
  EXPECT_NE(lines[0].find(landlock), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace corvane::app::desktop
