#pragma once
// Test helpers: picture bytes made in code, honest and hostile: PNG and JPEG from a plain picture,
// a JPEG with many scans, GIFs of any canvas and frame count, and an SVG dressed as a picture.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>
#include <cstdint>

#include "app/kit/http/Bytes.h"

namespace corvane::app::model::testing {

inline kit::Bytes bytesOfArray(const QByteArray& data) { return kit::Bytes(data.begin(), data.end()); }

inline QByteArray encodedPicture(int width, int height, const char* format) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::red);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, format);
  return data;
}

inline QByteArray pngPicture(int width, int height) { return encodedPicture(width, height, "PNG"); }
inline QByteArray jpegPicture(int width, int height) { return encodedPicture(width, height, "JPEG"); }

// A progressive JPEG as an ordinary encoder writes one: about ten scans.
inline QByteArray progressiveJpegPicture(int width, int height) {
  QImage picture(width, height, QImage::Format_RGB32);
  picture.fill(Qt::green);
  QByteArray data;
  QBuffer buffer(&data);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "JPEG");
  writer.setProgressiveScanWrite(true);
  writer.write(picture);
  return data;
}

// The JPEG with its scan (the start-of-scan segment and its coded data) repeated until it has
// `scans` of them: a structure that costs a decoder a pass per scan.
inline QByteArray jpegWithScans(const QByteArray& jpeg, int scans) {
  const qsizetype scanStart = jpeg.indexOf(QByteArray::fromHex("ffda"));
  const qsizetype end = jpeg.lastIndexOf(QByteArray::fromHex("ffd9"));
  if (scanStart < 0 || end < scanStart) return {};
  const QByteArray scan = jpeg.mid(scanStart, end - scanStart);
  QByteArray out = jpeg.left(scanStart);
  for (int i = 0; i < scans; ++i) out.append(scan);
  out.append(QByteArray::fromHex("ffd9"));
  return out;
}

inline QByteArray svgPicture() {
  return QByteArrayLiteral(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\">"
      "<image href=\"file:///etc/hostname\" width=\"64\" height=\"64\"/></svg>");
}

namespace detail {

inline void appendLittle16(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

// LZW data of `count` pixels of one palette index: a clear code before every pixel keeps the code
// size at 3 bits, which every decoder reads the same way.
inline QByteArray solidFrameCodes(int count, int index) {
  QByteArray bytes;
  std::uint32_t bits = 0;
  int used = 0;
  const auto put = [&](std::uint32_t code) {
    bits |= code << used;
    used += 3;
    while (used >= 8) {
      bytes.append(static_cast<char>(bits & 0xFF));
      bits >>= 8;
      used -= 8;
    }
  };
  for (int pixel = 0; pixel < count; ++pixel) {
    put(4);  // clear
    put(static_cast<std::uint32_t>(index));
  }
  put(5);  // end of information
  if (used > 0) bytes.append(static_cast<char>(bits & 0xFF));
  return bytes;
}

}  // namespace detail

// A GIF of a `width` × `height` canvas and `frames` frames, each one colour (black, then white,
// then black…), `delayHundredths` apart, looping forever; written with 3-bit codes only. Each
// frame covers the canvas, or only its top left `frameSide` pixels square when that is given: a
// huge canvas in a few bytes.
inline QByteArray gifPicture(int width, int height, int frames, int delayHundredths = 2, int frameSide = 0) {
  const int frameWidth = frameSide > 0 ? frameSide : width;
  const int frameHeight = frameSide > 0 ? frameSide : height;
  QByteArray out("GIF89a");
  detail::appendLittle16(out, width);
  detail::appendLittle16(out, height);
  out.append(static_cast<char>(0x80));  // a global table of 2 colours
  out.append('\0');
  out.append('\0');
  out.append(QByteArray::fromHex("000000ffffff"));
  out.append(QByteArray::fromHex("21ff0b") + QByteArray("NETSCAPE2.0") + QByteArray::fromHex("0301000000"));
  for (int frame = 0; frame < frames; ++frame) {
    out.append(QByteArray::fromHex("21f904"));
    out.append('\0');
    detail::appendLittle16(out, delayHundredths);
    out.append('\0');
    out.append('\0');
    out.append(static_cast<char>(0x2C));
    detail::appendLittle16(out, 0);
    detail::appendLittle16(out, 0);
    detail::appendLittle16(out, frameWidth);
    detail::appendLittle16(out, frameHeight);
    out.append('\0');
    out.append(static_cast<char>(2));  // minimum code size
    const QByteArray codes = detail::solidFrameCodes(frameWidth * frameHeight, frame % 2);
    for (qsizetype at = 0; at < codes.size(); at += 255) {
      const QByteArray block = codes.mid(at, 255);
      out.append(static_cast<char>(block.size()));
      out.append(block);
    }
    out.append('\0');
  }
  out.append(static_cast<char>(0x3B));
  return out;
}

}  // namespace corvane::app::model::testing
