#pragma once
// One rendering of a PDF preview: the renderer program runs as a child process under an
// address-space, CPU and file-size limit (no core file, killed when this process dies), confined as
// PdfRendererConfinement says (a renderer that cannot be confined does not run), gets the file's bytes
// on its standard input, and its answer is read with a size cap and checked. Nothing here waits for the
// child: its end, the time limit or a cut answer ends the run, and a run that is dropped kills the
// child and leaves its reaping to the event loop.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QProcess;

namespace corvane::app::desktop {

struct PdfRenderer {
  QString program;
  QStringList arguments;
  // What the renderer may read and run beside the system's own folders: its program.
  QStringList ownFiles;
  std::chrono::milliseconds timeLimit{20'000};
  std::uint64_t memoryLimitBytes = std::uint64_t{512} << 20;
  std::uint64_t cpuLimitSeconds = 10;

  // `program` run with `arguments`, reading only its own program, with the default limits.
  static PdfRenderer at(QString program, QStringList arguments = {});
  // corvane-pdf-preview beside the running program, with the default limits.
  static PdfRenderer besideProgram();
};

struct PdfPreview {
  std::uint32_t pageCount = 0;
  QList<QImage> pages;
};

enum class PdfPreviewFailure { didNotStart, ended, timedOut, tooLarge, malformed };

class PdfPreviewRun final : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(std::expected<PdfPreview, PdfPreviewFailure>)>;

  // Starts the renderer from the event loop; `done` is called once, from the event loop, unless the run is
  // destroyed first.
  PdfPreviewRun(const PdfRenderer& renderer, const QByteArray& bytes, Done done, QObject* parent = nullptr);
  // Kills a renderer still running, without waiting for it.
  ~PdfPreviewRun() override;

  // The renderer's process id while it runs, else 0.
  qint64 rendererId() const;

 private:
  void start(const PdfRenderer& renderer, const QByteArray& bytes);
  void readAnswer();
  void rendererEnded(int exitCode, bool normalExit);
  void finish(std::expected<PdfPreview, PdfPreviewFailure> result);
  void dropRenderer();

  QProcess* process_ = nullptr;
  QTimer timeLimit_;
  QByteArray answer_;
  Done done_;
};

}  // namespace corvane::app::desktop
