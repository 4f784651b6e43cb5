#pragma once
// A home full of application bundles, for checks and benchmarks of the application lists at the
// sizes users have: many bundles, some with very large icons.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace nv::test {

struct InstalledBundle {
  std::string name;  // the bundle's file name without ".app"
  std::string id;    // its CFBundleIdentifier
  std::filesystem::path path;
};

// Writes a PNG of width x height with a pattern that does not compress to nothing. False when
// it could not be written.
bool writeTestPng(const std::filesystem::path& file, int width, int height);

// count bundles under home's local applications folder, in subfolders of 500: "App00000" ...,
// each a folder with Contents/Info.plist. The first bigIcons of them name an icon file, a
// bigSide x bigSide PNG (hard links of one picture); they and those numbered in ownIds have
// identifiers of their own ("org.example.app00000" ...); the others share one Info.plist without
// one (hard links, quick to make and remove) and are keyed by their paths. Returned in name
// order.
std::vector<InstalledBundle> installManyBundles(const std::filesystem::path& home, int count, int bigIcons = 0,
                                                int bigSide = 4096, const std::set<int>& ownIds = {});

}  // namespace nv::test
