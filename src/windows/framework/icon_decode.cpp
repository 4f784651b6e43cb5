#include "windows/framework/icon_decode.h"

#include <png.h>

#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace nv::ui {

namespace {

// A picture beyond this many pixels a side is no icon; a file that claims more is refused.
constexpr std::uint32_t kMaxSide = 1u << 15;

QSize fitted(QSize source, int size) {
  if (source.width() <= 0 || source.height() <= 0) return {};
  QSize s = source.scaled(size, size, Qt::KeepAspectRatio);
  return {std::max(1, s.width()), std::max(1, s.height())};
}

QImage centred(const QImage& image, int size) {
  if (image.isNull()) return {};
  QImage out(size, size, QImage::Format_ARGB32_Premultiplied);
  out.fill(Qt::transparent);
  QPainter g(&out);
  g.drawImage((size - image.width()) / 2, (size - image.height()) / 2, image);
  g.end();
  return out;
}

struct PngFile {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

// Reads the PNG row by row into sums of premultiplied RGBA, one row of sums a target row, so that
// memory is a source row and a target row whatever the picture's size. Every source pixel counts
// towards the target pixel it falls in (a box filter). Interlaced files are read whole (their rows
// come in passes), within kMaxWholeDecodePixels.
bool readPngReduced(const std::filesystem::path& path, int size, QImage& out, bool& notPng) {
  notPng = false;
  PngFile f;
  f.file = std::fopen(path.c_str(), "rb");
  if (!f.file) return false;
  unsigned char signature[8];
  if (std::fread(signature, 1, 8, f.file) != 8 || png_sig_cmp(signature, 0, 8) != 0) {
    notPng = true;
    return false;
  }
  f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!f.png) return false;
  f.info = png_create_info_struct(f.png);
  if (!f.info) return false;
  // Everything that lives past a read error is declared before setjmp and only resized after it.
  std::vector<unsigned char> row;
  std::vector<std::uint64_t> sums;
  std::vector<std::uint32_t> counts;
  std::vector<int> column;  // the target column of each source column
  QImage result;
  if (setjmp(png_jmpbuf(f.png))) return false;
  png_set_user_limits(f.png, kMaxSide, kMaxSide);
  png_init_io(f.png, f.file);
  png_set_sig_bytes(f.png, 8);
  png_read_info(f.png, f.info);
  const png_uint_32 width = png_get_image_width(f.png, f.info);
  const png_uint_32 height = png_get_image_height(f.png, f.info);
  if (png_get_interlace_type(f.png, f.info) != PNG_INTERLACE_NONE) {
    notPng = static_cast<long long>(width) * height <= kMaxWholeDecodePixels;  // Qt reads it whole
    return false;
  }
  // Every layout becomes 8-bit RGBA.
  png_set_expand(f.png);
  png_set_strip_16(f.png);
  png_set_gray_to_rgb(f.png);
  png_set_add_alpha(f.png, 0xFF, PNG_FILLER_AFTER);
  png_read_update_info(f.png, f.info);
  if (png_get_rowbytes(f.png, f.info) != static_cast<png_size_t>(width) * 4) return false;

  const QSize target = fitted(QSize(static_cast<int>(width), static_cast<int>(height)), size);
  // Rows and columns are only ever summed down: a picture smaller than the target is read at its
  // own size and made larger afterwards (a target row no source row falls in would stay unwritten).
  const int tw = std::min(target.width(), static_cast<int>(width));
  const int th = std::min(target.height(), static_cast<int>(height));
  row.resize(static_cast<std::size_t>(width) * 4);
  sums.assign(static_cast<std::size_t>(tw) * 4, 0);
  counts.assign(static_cast<std::size_t>(tw), 0);
  result = QImage(tw, th, QImage::Format_ARGB32_Premultiplied);
  if (result.isNull()) return false;
  column.resize(width);
  for (png_uint_32 x = 0; x < width; ++x) column[x] = static_cast<int>(static_cast<std::uint64_t>(x) * tw / width);
  int current = 0;
  const auto flush = [&](int ty) {
    auto* line = reinterpret_cast<QRgb*>(result.scanLine(ty));
    for (int x = 0; x < tw; ++x) {
      const std::uint64_t n = std::max<std::uint32_t>(counts[x], 1);
      const auto* s = &sums[static_cast<std::size_t>(x) * 4];
      line[x] = qRgba(static_cast<int>(s[0] / n), static_cast<int>(s[1] / n), static_cast<int>(s[2] / n),
                      static_cast<int>(s[3] / n));
    }
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
  };
  for (png_uint_32 y = 0; y < height; ++y) {
    png_read_row(f.png, row.data(), nullptr);
    const int ty = static_cast<int>(static_cast<std::uint64_t>(y) * th / height);
    if (ty != current) {
      flush(current);
      current = ty;
    }
    for (png_uint_32 x = 0; x < width; ++x) {
      const unsigned char* p = &row[static_cast<std::size_t>(x) * 4];
      const unsigned a = p[3];
      auto* s = &sums[static_cast<std::size_t>(column[x]) * 4];
      // Premultiplied, so that clear pixels lend no colour to their neighbours.
      s[0] += (p[0] * a + 127) / 255;
      s[1] += (p[1] * a + 127) / 255;
      s[2] += (p[2] * a + 127) / 255;
      s[3] += a;
      ++counts[column[x]];
    }
  }
  flush(current);
  png_read_end(f.png, nullptr);
  out = result.size() == target ? std::move(result)
                                : result.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return true;
}

QImage readWithQt(const std::filesystem::path& path, int size) {
  QImageReader reader(QString::fromStdString(path.string()));
  reader.setAutoTransform(true);
  const QSize full = reader.size();
  if (!full.isValid()) return {};
  const QSize target = fitted(full, size);
  if (reader.format() == "jpeg" || reader.format() == "jpg") {
    // The JPEG reader decodes at a fraction of the size (its own scaled decoding).
    reader.setScaledSize(target);
    QImage image = reader.read();
    return image.isNull() ? image : image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (static_cast<long long>(full.width()) * full.height() > kMaxWholeDecodePixels) return {};
  QImage image = reader.read();
  if (image.isNull()) return image;
  return image.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

QImage decodeIconFitted(const std::filesystem::path& file, int size) {
  size = std::max(size, 1);
  QImage image;
  bool notPng = false;
  if (readPngReduced(file, size, image, notPng)) return centred(image, size);
  if (!notPng) return {};
  return centred(readWithQt(file, size), size);
}

}  // namespace nv::ui
