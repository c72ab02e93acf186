#include "app/ui/report/report_compression.h"

#include <zlib.h>

namespace kqb::ui::report {

bool LooksCompressed(const QByteArray& b) {
  if (b.size() < 2) return false;
  const unsigned c0 = static_cast<unsigned char>(b[0]), c1 = static_cast<unsigned char>(b[1]);
  return c0 == 0x78 && (c0 * 256 + c1) % 31 == 0;
}

QByteArray Compress(const QByteArray& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  QByteArray out(static_cast<qsizetype>(size), Qt::Uninitialized);
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.constData()),
                static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  out.resize(static_cast<qsizetype>(size));
  return out;
}

std::optional<QByteArray> Decompress(const QByteArray& packed, qint64 maxBytes) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return std::nullopt;
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
  zs.avail_in = static_cast<uInt>(packed.size());
  QByteArray out;
  char chunk[64 * 1024];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(chunk, static_cast<qsizetype>(sizeof chunk - zs.avail_out));
    if (out.size() > maxBytes) {
      rc = Z_MEM_ERROR;
      break;
    }
    if (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0) {
      rc = Z_DATA_ERROR;  // the stream ends before its end marker
      break;
    }
  }
  inflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace kqb::ui::report
