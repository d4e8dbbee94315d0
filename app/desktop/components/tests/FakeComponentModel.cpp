#include "app/desktop/components/tests/FakeComponentModel.h"

namespace corvane::app::desktop::testing {
namespace {

void appendLittle16(QByteArray& out, int value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>((value >> 8) & 0xFF));
}

// LZW data of `count` pixels of one palette index: a clear code before every pixel keeps the code
// size at 3 bits, which every decoder reads the same way.
QByteArray solidFrameCodes(int count, int index) {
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

}  // namespace

QByteArray gifBytesForTesting(int width, int height, int frames, int delayHundredths) {
  QByteArray out("GIF89a");
  appendLittle16(out, width);
  appendLittle16(out, height);
  out.append(static_cast<char>(0x80));  // a global table of 2 colours
  out.append('\0');
  out.append('\0');
  out.append(QByteArray::fromHex("000000ffffff"));
  out.append(QByteArray::fromHex("21ff0b") + QByteArray("NETSCAPE2.0") + QByteArray::fromHex("0301000000"));
  for (int frame = 0; frame < frames; ++frame) {
    out.append(QByteArray::fromHex("21f904"));
    out.append('\0');
    appendLittle16(out, delayHundredths);
    out.append('\0');
    out.append('\0');
    out.append(static_cast<char>(0x2C));
    appendLittle16(out, 0);
    appendLittle16(out, 0);
    appendLittle16(out, width);
    appendLittle16(out, height);
    out.append('\0');
    out.append(static_cast<char>(2));  // minimum code size
    const QByteArray codes = solidFrameCodes(width * height, frame % 2);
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

}  // namespace corvane::app::desktop::testing
