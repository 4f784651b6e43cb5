/*
 * Builds a large tree of application bundles under a test home for tests that load many of them,
 * plus one PNG that serves as the icon of some. Bundles are split into folders of 500. Most share
 * one hard-linked Info.plist without an identifier; the first bigIcons bundles and those in ownIds
 * get their own plist with an identifier, and the first bigIcons also link the one PNG as their
 * icon.
 */
#include "support/many_apps.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

namespace nv::test {

namespace fs = std::filesystem;

bool writeTestPng(const fs::path& file, int width, int height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      noise = noise * 1664525u + 1013904223u;
      unsigned char* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
      // Red rises across each row and green down each column, and max(1, ...) keeps a one-pixel
      // side from dividing by zero: width 256 at x 255 gives 255. Blue takes six bits from a
      // fixed-seed generator, so every call writes the same image.
      p[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
      p[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
      p[2] = static_cast<unsigned char>((noise >> 24) & 0x3F);
      p[3] = 255;
    }
  return png_image_write_to_file(&image, file.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

std::vector<InstalledBundle> installManyBundles(const fs::path& home, int count, int bigIcons, int bigSide,
                                                const std::set<int>& ownIds) {
  std::vector<InstalledBundle> out;
  const fs::path root = home / "Root" / "Applications";
  fs::create_directories(root);
  const fs::path icon = home / "many-apps-icon.png";
  // Without the PNG no bundle is made and the list comes back empty.
  if (bigIcons > 0 && !writeTestPng(icon, bigSide, bigSide)) return out;
  // Bundles without an icon share one Info.plist without an identifier (hard links: quick to
  // make and to remove), and so are keyed by their paths; the others have their own.
  const fs::path shared = home / "many-apps-Info.plist";
  std::ofstream(shared) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                           "<key>CFBundleExecutable</key><string>run</string></dict></plist>";
  char name[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "App%05d", i);
    // Index 1234 lands in Group2/App01234.app.
    const fs::path bundle = root / ("Group" + std::to_string(i / 500)) / (std::string(name) + ".app");
    fs::create_directories(bundle / "Contents");
    const bool big = i < bigIcons;
    const bool own = big || ownIds.count(i) > 0;
    std::string id = bundle.string();
    std::error_code ec;
    if (own) {
      // Skips "App" in the name, so App01234 becomes org.example.app01234; bundles without their
      // own plist keep their path as the id.
      id = "org.example.app" + std::string(name + 3);
      std::ofstream(bundle / "Contents" / "Info.plist")
          << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
          << "<string>" << id << "</string><key>CFBundleExecutable</key><string>run</string>"
          << (big ? "<key>CFBundleIconFile</key><string>AppIcon</string>" : "") << "</dict></plist>";
    } else {
      fs::create_hard_link(shared, bundle / "Contents" / "Info.plist", ec);
    }
    if (big) {
      fs::create_directories(bundle / "Contents" / "Resources");
      fs::create_hard_link(icon, bundle / "Contents" / "Resources" / "AppIcon.png", ec);
    }
    out.push_back({name, id, bundle});
  }
  return out;
}

}  // namespace nv::test
