// corvane-pdf-preview: renders the first pages of the PDF on its standard input and writes the
// answer that PdfPreviewAnswer.h describes on its standard output. The program starts it as a
// short-lived child under memory, CPU and time limits and confined (PdfRendererConfinement.h: no
// sockets, no new privileges, and where the kernel offers Landlock only the system's folders to read),
// so that a hostile file can take down only this process and reach nothing from it. It opens no file
// of its own and writes nothing but its answer; any failure is a non-zero exit, with nothing written.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPdfDocument>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/desktop/conversation/PdfPreviewAnswer.h"

namespace {

using corvane::app::desktop::kPdfPageMaxHeight;
using corvane::app::desktop::kPdfPageMaxWidth;
using corvane::app::desktop::kPdfShownPages;
using corvane::app::desktop::PdfPageView;
using corvane::app::desktop::PdfPreviewAnswer;

// Larger inputs are refused rather than read: the memory limit would end the process anyway.
constexpr qsizetype kPdfInputMaxBytes = 200 * 1024 * 1024;

enum ExitCode { ok = 0, unreadableInput = 2, notAPdf = 3, noPages = 4, unrenderablePage = 5, writeFailed = 6 };

bool readAll(std::FILE* in, QByteArray& bytes) {
  char chunk[65536];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, in);
    if (got > 0) {
      if (bytes.size() > kPdfInputMaxBytes - static_cast<qsizetype>(got)) return false;
      bytes.append(chunk, static_cast<qsizetype>(got));
    }
    if (got < sizeof chunk) return std::feof(in) != 0 && std::ferror(in) == 0;
  }
}

// The page's size in pixels inside the cap, keeping its proportions; however large or thin the page
// says it is, each side stays between one pixel and the cap.
QSize pixelSizeOf(QSizeF points) {
  if (!(points.width() > 0) || !(points.height() > 0) || !std::isfinite(points.width()) ||
      !std::isfinite(points.height())) {
    return {};
  }
  const double scale = std::min(kPdfPageMaxWidth / points.width(), kPdfPageMaxHeight / points.height());
  const auto side = [](double length, std::uint32_t cap) {
    return static_cast<int>(std::clamp(std::lround(length), 1L, static_cast<long>(cap)));
  };
  return {side(points.width() * scale, kPdfPageMaxWidth), side(points.height() * scale, kPdfPageMaxHeight)};
}

// One channel of a pixel laid over white.
std::uint8_t overWhite(int channel, int alpha, bool premultiplied) {
  const int covered = premultiplied ? channel : (channel * alpha + 127) / 255;
  return static_cast<std::uint8_t>(std::min(255, covered + 255 - alpha));
}

// The page on white, as red, green and blue bytes row after row; empty when it did not render. The
// pixels are read by hand: Qt's image conversions and painting may hand work to a thread pool, which
// waits for ever when the memory limit keeps it from starting a thread.
std::vector<std::uint8_t> renderPage(QPdfDocument& document, int page, QSize size) {
  const QImage drawn = document.render(page, size);
  if (drawn.isNull() || drawn.size() != size) return {};
  const bool premultiplied = drawn.format() == QImage::Format_ARGB32_Premultiplied;
  const bool opaque = drawn.format() == QImage::Format_RGB32;
  if (!premultiplied && !opaque && drawn.format() != QImage::Format_ARGB32) return {};
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(size.width()) * static_cast<std::size_t>(size.height()) * 3);
  for (int row = 0; row < size.height(); ++row) {
    const auto* line = reinterpret_cast<const QRgb*>(drawn.constScanLine(row));
    for (int column = 0; column < size.width(); ++column) {
      const QRgb pixel = line[column];
      const int alpha = opaque ? 255 : qAlpha(pixel);
      rgb.push_back(overWhite(qRed(pixel), alpha, premultiplied));
      rgb.push_back(overWhite(qGreen(pixel), alpha, premultiplied));
      rgb.push_back(overWhite(qBlue(pixel), alpha, premultiplied));
    }
  }
  return rgb;
}

}  // namespace

int main() {
  QByteArray input;
  if (!readAll(stdin, input)) return unreadableInput;
  QBuffer source(&input);
  source.open(QIODevice::ReadOnly);
  QPdfDocument document;
  document.load(&source);
  if (document.status() != QPdfDocument::Status::Ready) return notAPdf;
  const int pageCount = document.pageCount();
  if (pageCount <= 0) return noPages;

  PdfPreviewAnswer answer;
  answer.pageCount = static_cast<std::uint32_t>(pageCount);
  const auto shown = static_cast<int>(std::min(answer.pageCount, kPdfShownPages));
  std::vector<std::vector<std::uint8_t>> pixels;
  pixels.reserve(static_cast<std::size_t>(shown));
  for (int page = 0; page < shown; ++page) {
    const QSize size = pixelSizeOf(document.pagePointSize(page));
    if (size.isEmpty()) return unrenderablePage;
    pixels.push_back(renderPage(document, page, size));
    if (pixels.back().empty()) return unrenderablePage;
    answer.pages.push_back(PdfPageView{static_cast<std::uint32_t>(size.width()),
                                       static_cast<std::uint32_t>(size.height()), pixels.back()});
  }
  std::vector<std::uint8_t> out;
  writePdfPreviewAnswer(answer, out);
  if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) return writeFailed;
  return ok;
}
