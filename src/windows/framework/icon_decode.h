#pragma once
#include <QImage>
#include <filesystem>

// Reading an application's icon file at the size it is shown, with memory bounded by that size
// and not by the file's: a picture of any size costs a few rows of its width while it is read.
// Safe on any thread (no widgets, no pixmaps).

namespace nv::ui {

// The largest picture read whole (width × height) when its format can only be read whole; one
// beyond it gives a null image.
constexpr long long kMaxWholeDecodePixels = 1024LL * 1024;

// The image in file fitted into size × size (proportions kept, centred on a clear square,
// premultiplied ARGB); a null image when the file is not a picture that can be read. PNG files
// are read row by row and reduced as they go; JPEG files through the reader's scaled decoding;
// other formats whole, up to kMaxWholeDecodePixels.
QImage decodeIconFitted(const std::filesystem::path& file, int size);

}  // namespace nv::ui
