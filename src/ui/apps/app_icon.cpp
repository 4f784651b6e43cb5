/*
 * Each icon is a transparent square of the given size; the url is ignored.
 */
#include "ui/apps/app_icon.h"

namespace nv::ui::apps {

QPixmap defaultApplicationIcon(int size) {
  QPixmap p(size, size);
  p.fill(Qt::transparent);
  return p;
}

QPixmap applicationIcon(const std::string&, int size) { return defaultApplicationIcon(size); }

}  // namespace nv::ui::apps
