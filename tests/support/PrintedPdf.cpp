/*
 * Reads facts out of a PDF by pattern matching on its raw bytes, without a PDF parser. Latin-1
 * maps each byte to one character, so match offsets also index the byte array.
 */
#include "tests/support/PrintedPdf.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>
#include <filesystem>

#include "tests/support/TestSupport.h"

namespace tarvix::test {

int PdfPageCount(const std::string& path) {
  if (!std::filesystem::exists(path))
    return 0;
  const QString pdf = QString::fromLatin1(ReadFile(path));
  // The last class keeps the page tree's /Type /Pages out of the count.
  return static_cast<int>(pdf.count(QRegularExpression("/Type\\s*/Page[^s]")));
}

QSizeF DrawnPictureSize(const std::string& path) {
  if (!std::filesystem::exists(path))
    return {};
  const QByteArray pdf = QByteArray::fromStdString(ReadFile(path));
  const QRegularExpression stream("/FlateDecode\\s*>>\\s*stream\\r?\\n");
  const QRegularExpression draw(
      "([0-9.]+) 0 0 ([0-9.]+) [-0-9.]+ [-0-9.]+ cm\\s*(\\d+) 0 0 -(\\d+) 0 \\d+ cm /Im\\d+\\s+Do");
  for (auto it = stream.globalMatch(QString::fromLatin1(pdf)); it.hasNext();) {
    const auto found = it.next();
    const qsizetype begin = found.capturedEnd();
    const QByteArray deflated = pdf.mid(begin, pdf.indexOf("endstream", begin) - begin);
    // qUncompress wants zlib data behind a 4-byte expected size.
    const QByteArray sized = QByteArray::fromHex("00100000") + deflated;
    // Data that does not inflate gives an empty array, which cannot match, so the search moves on
    // to the next stream. A scale of 0.24 with a picture 1000 by 500 gives 240 by 120.
    const auto m = draw.match(QString::fromLatin1(qUncompress(sized)));
    if (m.hasMatch())
      return {m.captured(1).toDouble() * m.captured(3).toDouble(),
              m.captured(2).toDouble() * m.captured(4).toDouble()};
  }
  return {};
}

}  // namespace tarvix::test
