/*
 * Runs a renderer program as a child process and turns its output into images or a failure. A
 * queued start() prepares the confinement, forks and sends the PDF bytes; readAnswer() gathers the
 * output, and rendererEnded() decodes it once the child has exited with code 0. Success and each
 * failure meet in finish(), which drops the process and then hands over the result. A null
 * process_ marks a run that is over, so late steps test it before going on.
 */
#include "app/desktop/conversation/PdfPreviewRun.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <span>

#include <QCoreApplication>
#include <QProcess>

#include "app/desktop/components/DesktopLog.h"
#include "app/desktop/conversation/PdfPreviewAnswer.h"
#include "app/desktop/conversation/PdfRendererConfinement.h"

namespace corvane::app::desktop {

namespace {

// Runs in the child between fork and exec, so only async-signal-safe calls: a renderer that cannot
// be limited and confined does not run.
void limitRenderer(rlim_t memory, rlim_t cpu, const PdfRendererConfinement& confinement) {
  // Soft and hard values are equal, so an unprivileged renderer cannot raise its own limits after
  // exec.
  const rlimit memoryLimit{memory, memory};
  const rlimit cpuLimit{cpu, cpu};
  // No files written, and no core file holding the decrypted attachment.
  const rlimit nothing{0, 0};
  if (setrlimit(RLIMIT_AS, &memoryLimit) != 0 || setrlimit(RLIMIT_CPU, &cpuLimit) != 0 ||
      setrlimit(RLIMIT_FSIZE, &nothing) != 0 || setrlimit(RLIMIT_CORE, &nothing) != 0 ||
      prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || !confinement.enter()) {
    // _exit skips the exit handlers and stdio buffers inherited through the fork. The parent sees
    // a normal exit with code 127, which rendererEnded() reports as `ended`.
    _exit(127);
  }
}

QList<QImage> imagesOf(const PdfPreviewAnswer& answer) {
  QList<QImage> images;
  for (const PdfPageView& page : answer.pages) {
    QImage image(static_cast<int>(page.width), static_cast<int>(page.height), QImage::Format_RGB888);
    const std::size_t rowBytes = std::size_t{page.width} * 3;
    // Copied row by row because QImage pads its scan lines to a multiple of four bytes: a page 5
    // pixels wide has 15 bytes a row in the answer but 16 in the image.
    for (std::uint32_t row = 0; row < page.height; ++row) {
      std::memcpy(image.scanLine(static_cast<int>(row)), page.rgb.data() + row * rowBytes, rowBytes);
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace

PdfRenderer PdfRenderer::at(QString program, QStringList arguments) {
  PdfRenderer renderer;
  renderer.program = std::move(program);
  renderer.arguments = std::move(arguments);
  // Taken from the member, since the parameter has already been moved from.
  renderer.ownFiles = {renderer.program};
  return renderer;
}

PdfRenderer PdfRenderer::besideProgram() {
  return at(QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-pdf-preview"));
}

PdfPreviewRun::PdfPreviewRun(const PdfRenderer& renderer, const QByteArray& bytes, Done done, QObject* parent)
    : QObject(parent), process_(new QProcess(this)), done_(std::move(done)) {
  process_->setStandardErrorFile(QProcess::nullDevice());
  connect(process_, &QProcess::readyReadStandardOutput, this, &PdfPreviewRun::readAnswer);
  connect(process_, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    rendererEnded(exitCode, status == QProcess::NormalExit);
  });
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error == QProcess::FailedToStart) finish(std::unexpected(PdfPreviewFailure::didNotStart));
  });
  timeLimit_.setSingleShot(true);
  connect(&timeLimit_, &QTimer::timeout, this, [this] { finish(std::unexpected(PdfPreviewFailure::timedOut)); });
  timeLimit_.start(renderer.timeLimit);
  // Started from the event loop, so that `done` never runs inside this constructor.
  QTimer::singleShot(0, this, [this, renderer, bytes] { start(renderer, bytes); });
}

PdfPreviewRun::~PdfPreviewRun() { dropRenderer(); }

qint64 PdfPreviewRun::rendererId() const { return process_ ? process_->processId() : 0; }

void PdfPreviewRun::start(const PdfRenderer& renderer, const QByteArray& bytes) {
  // The time limit already runs while this call is queued, so the run may be over before it
  // starts.
  if (!process_) return;
  // Made here, before the fork: the child only enters it.
  const auto confinement = PdfRendererConfinement::prepare(renderer.ownFiles);
  if (!confinement) {
    qCWarning(lcDesktop).noquote() << "confining the PDF renderer failed:" << confinement.error();
    finish(std::unexpected(PdfPreviewFailure::didNotStart));
    return;
  }
  qCInfo(lcDesktop).noquote() << confinement->description();
  const auto memory = static_cast<rlim_t>(renderer.memoryLimitBytes);
  const auto cpu = static_cast<rlim_t>(renderer.cpuLimitSeconds);
  const PdfRendererConfinement* confined = &*confinement;
  process_->setChildProcessModifier([memory, cpu, confined] { limitRenderer(memory, cpu, *confined); });
  process_->start(renderer.program, renderer.arguments);
  // A failed fork is reported through errorOccurred inside start(), and finish() has then already
  // cleared process_.
  if (!process_) return;
  // The child has forked: the confinement goes with this scope.
  process_->setChildProcessModifier({});
  if (process_->state() != QProcess::NotRunning) {
    process_->write(bytes);
    // corvane-pdf-preview reads to the end of its input, so without this it would wait until the
    // time limit. QProcess closes the channel only once the bytes queued above are written.
    process_->closeWriteChannel();
  }
}

void PdfPreviewRun::readAnswer() {
  if (!process_) return;
  answer_.append(process_->readAllStandardOutput());
  if (static_cast<std::size_t>(answer_.size()) > kPdfAnswerMaxBytes)
    finish(std::unexpected(PdfPreviewFailure::tooLarge));
}

void PdfPreviewRun::rendererEnded(int exitCode, bool normalExit) {
  // Takes the output still buffered at exit. That may pass the size cap and finish the run, hence
  // the check that follows.
  readAnswer();
  if (!process_) return;
  if (!normalExit || exitCode != 0) {
    finish(std::unexpected(PdfPreviewFailure::ended));
    return;
  }
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(answer_.constData()),
                                            static_cast<std::size_t>(answer_.size()));
  const auto answer = readPdfPreviewAnswer(bytes);
  if (!answer) {
    finish(std::unexpected(PdfPreviewFailure::malformed));
    return;
  }
  // imagesOf() copies the pixels into images that own them, so finish() can clear answer_ before
  // the result is delivered.
  finish(PdfPreview{answer->pageCount, imagesOf(*answer)});
}

void PdfPreviewRun::finish(std::expected<PdfPreview, PdfPreviewFailure> result) {
  // The first outcome wins: once a time-out, an oversized answer or an exit has been reported,
  // later ones stop here.
  if (!process_) return;
  dropRenderer();
  answer_.clear();
  // Called last: `done` may destroy this run.
  if (Done done = std::exchange(done_, nullptr)) done(std::move(result));
}

void PdfPreviewRun::dropRenderer() {
  timeLimit_.stop();
  QProcess* process = std::exchange(process_, nullptr);
  if (!process) return;
  // Cut off before the kill, so that the dying child's last signals no longer call into this run.
  process->disconnect(this);
  if (process->state() == QProcess::NotRunning) {
    process->deleteLater();
    return;
  }
  // QProcess's destructor would wait for the killed child: it goes when the event loop has reaped
  // it, held meanwhile by the application (whose end waits for a child already killed).
  process->setParent(QCoreApplication::instance());
  connect(process, &QProcess::finished, process, &QObject::deleteLater);
  process->kill();
}

}  // namespace corvane::app::desktop
