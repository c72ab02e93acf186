// Templates and prepared reports may be stored zlib-compressed (a zlib stream holding the whole XML file); the
// loaders take either form and recognise a compressed file by its zlib header.
#pragma once
#include <QByteArray>
#include <optional>

namespace kqb::ui::report {

// A zlib stream header (CMF 0x78, header check divisible by 31).
bool LooksCompressed(const QByteArray& bytes);
QByteArray Compress(const QByteArray& plain);
// The inflated bytes; nothing when the stream is damaged or would inflate past maxBytes.
std::optional<QByteArray> Decompress(const QByteArray& packed, qint64 maxBytes);

}  // namespace kqb::ui::report
