#include "ui/apps/app_lists.h"

namespace nv::ui::apps {

std::size_t ApplicationHash::operator()(const Application& a) const noexcept {
  std::hash<std::string> h;
  std::size_t v = h(a.url);
  v = v * 31 + h(a.name);
  return v * 31 + h(a.id);
}

namespace {
ApplicationSnapshot empty() { return std::make_shared<const ApplicationSet>(); }
}  // namespace

std::optional<std::filesystem::path> standardFolder(SearchPathDirectory, DomainMask) { return std::nullopt; }
std::vector<std::string> listInstalledApps(SearchPathDirectory, DomainMask, const std::string&) { return {}; }
void scanInstalledApplications() {}
void listRunningApps() {}
void updateAppList() {}
ApplicationSnapshot installedApps() { return empty(); }
ApplicationSnapshot runningApps() { return empty(); }
ApplicationSnapshot appList() { return empty(); }
void sortApplicationsByName(std::vector<Application>&) {}
std::vector<Application> sortedApplications(const ApplicationSnapshot& set) {
  return set ? std::vector<Application>(set->begin(), set->end()) : std::vector<Application>{};
}
bool applicationMatchesSearch(const Application&, const std::string& input) { return input.empty(); }
std::optional<std::filesystem::path> pathOfFileURL(const std::string&) { return std::nullopt; }
std::optional<std::filesystem::path> applicationIconFile(const std::string&) { return std::nullopt; }

namespace control {
void reset() {}
}  // namespace control

}  // namespace nv::ui::apps
