#include "ui/scroll/scroll_curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "actions/scl_acc_para.h"
#include "vocabulary/vocabulary_tables.h"
#include "ui/scroll/scroll_rows.h"

namespace nv::ui::scroll {

namespace {

// The filter coefficient of a smoothing level; a level outside the table takes the nearest one.
double lpfCoefficient(std::int64_t level) {
  const auto& t = actions::lpfFactors();
  auto it = t.find(std::clamp<std::int64_t>(level, t.begin()->first, t.rbegin()->first));
  return it->second;
}

}  // namespace

std::vector<double> scrollCurve(const settings::OptScl& o, double hiResFactor) {
  const std::int64_t n = o.duration;
  if (n <= 0 || n > kMaxCurveFrames || o.speed.size() < 2 || o.acc.size() < 2) return {};
  // The brake point is read as stored; one far outside the stroke would overflow E, and any
  // point past the end makes E zero or negative below.
  if (o.brake < -kMaxCurveFrames || o.brake > kMaxCurveFrames + 1) return {};
  const std::int64_t b = o.brake - 1;
  const std::int64_t c = n - b;
  const std::int64_t e = c * b + (c + 1) * c / 2;
  const double d = o.acc[1] * 32.0 / hiResFactor + static_cast<double>(o.speed[1]) * 4.0;
  const double m = lpfCoefficient(o.panelLpf);
  if (e <= 0 || !std::isfinite(d)) return {};
  const double a = d / static_cast<double>(e);
  if (!std::isfinite(a)) return {};

  std::vector<double> v(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i)
    v[static_cast<std::size_t>(i)] = i < b ? static_cast<double>(c) * a : static_cast<double>(n - i) * a;
  if (o.panelLpf <= 0) return v;

  v[0] = m * v[0];
  for (std::size_t i = 1; i < v.size(); ++i) v[i] = m * v[i] + (1 - m) * v[i - 1];
  if (!std::isfinite(v.back())) return {};
  // Finite values shrink by at least a tenth per frame, so the tail ends within a few thousand.
  while (v.back() >= 1.0) v.push_back(v.back() * (1 - m));
  return v;
}

std::int64_t scrollCurveFrameCount(const settings::OptScl& o, double hiResFactor) {
  return static_cast<std::int64_t>(scrollCurve(o, hiResFactor).size());
}

std::int64_t scrollCurveFrameCount(const settings::OptScl& o) {
  return scrollCurveFrameCount(o, actions::sharedSclAccPara().hiResFactor.load());
}

CurveGraph emptyCurveGraph() { return {{"speed", {}}, {"distance", {}}}; }

CurveGraph curveGraphFor(const settings::OptScl& o, double hiResFactor) {
  CurveGraph g = emptyCurveGraph();
  g[0].dot = scrollCurve(o, hiResFactor);
  double sum = 0;
  g[1].dot.reserve(g[0].dot.size());
  for (double s : g[0].dot) g[1].dot.push_back(sum += s);
  return g;
}

void buildScrollCurveGraph(CurveGraph& graph, settings::Apps& apps, const std::string& id) {
  const settings::OptScl o = settings::entryOrFresh(apps.a.get(), id).scl;
  graph = curveGraphFor(o, actions::sharedSclAccPara().hiResFactor.load());
  const auto frames = static_cast<std::int64_t>(graph[0].dot.size());
  // Every write notifies the store's observers (the tabs' icon strips rebuild on it), and the
  // chart is rebuilt on every showing of the tab: a count already stored is not written again. A
  // missing global entry is still made by the write.
  const auto& stored = apps.a.get();
  const auto it = stored.find(id);
  if (it != stored.end() ? it->second.scl.lpfDura == frames : !id.empty()) return;
  apps.a.modify([&](settings::AppMap& m) {
    if (auto* e = editableEntry(m, id)) e->scl.lpfDura = frames;
  });
}

std::int64_t roundAway(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (r <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

double plottedValue(const CurveSeries& s, std::size_t i) { return s.name == "speed" ? s.dot[i] : s.dot[i] / 10; }

ChartScale chartScale(const CurveGraph& graph) {
  ChartScale sc;
  const std::vector<double> none;
  const auto& speed = graph.size() > 0 ? graph[0].dot : none;
  const auto& dist = graph.size() > 1 ? graph[1].dot : none;
  sc.xMax = speed.empty() ? 0 : static_cast<std::int64_t>(speed.size()) - 1;
  const double maxSpeed = speed.empty() ? 0 : *std::max_element(speed.begin(), speed.end());
  const double maxDist = dist.empty() ? 0 : *std::max_element(dist.begin(), dist.end()) / 10;
  sc.yMax = maxSpeed > maxDist ? maxSpeed : maxDist;
  sc.yTop = 1.02 * sc.yMax;
  sc.xStride = std::max<std::int64_t>(2, roundAway(static_cast<double>(sc.xMax) * 0.125));
  sc.yStep = std::max<std::int64_t>(1, roundAway(sc.yMax * 0.25));
  char buf[32];
  for (std::int64_t k = 0; static_cast<double>(k) * static_cast<double>(sc.yStep) <= sc.yTop; ++k) {
    if (k > 0 && sc.yStep > std::numeric_limits<std::int64_t>::max() / 10 / k) break;
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(k * sc.yStep));
    sc.speedLabels.emplace_back(buf);
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(k * sc.yStep * 10));
    sc.distanceLabels.emplace_back(buf);
  }
  return sc;
}

}  // namespace nv::ui::scroll
