#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/apps.h"

// The smoothed scroll stroke of an entry's scroll options, frame by frame, as the engine plays it
// and as the Scroll tab charts it; its length is stored back as lpfDura, which the engine reads.

namespace nv::ui::scroll {

// The stroke's per-frame distances (pixels per frame). Stored values that would give no
// finite curve (a wheel factor of 0, a brake point past the end, a NaN, a list with fewer
// than two elements, a stroke longer than kMaxCurveFrames) give an empty curve.
inline constexpr std::int64_t kMaxCurveFrames = 100000;
std::vector<double> scrollCurve(const settings::OptScl& o, double hiResFactor);
// The number of frames of that curve; the current wheel factor of the scroll handling.
std::int64_t scrollCurveFrameCount(const settings::OptScl& o);
std::int64_t scrollCurveFrameCount(const settings::OptScl& o, double hiResFactor);

// The chart's data: "speed" (the curve) and "distance" (its running total), in this order.
struct CurveSeries {
  std::string name;
  std::vector<double> dot;
  bool operator==(const CurveSeries&) const = default;
};
using CurveGraph = std::vector<CurveSeries>;
CurveGraph emptyCurveGraph();
CurveGraph curveGraphFor(const settings::OptScl& o, double hiResFactor);

// Rebuilds graph from the entry under id and stores its frame count in that entry's lpfDura
// (one published write, made on every rebuild).
void buildScrollCurveGraph(CurveGraph& graph, settings::Apps& apps, const std::string& id);

// Half-way cases away from zero, clamped to the 64-bit range (a NaN gives 0).
std::int64_t roundAway(double v);

// The chart's scales: x over 0...xMax with a mark every xStride frames; y over 0...yTop with a
// mark every yStep, labelled k*yStep on the speed side and k*yStep*10 on the distance side.
struct ChartScale {
  std::int64_t xMax = 0;
  double yMax = 0;
  double yTop = 0;
  std::int64_t xStride = 2;
  std::int64_t yStep = 1;
  std::vector<std::string> speedLabels;
  std::vector<std::string> distanceLabels;
};
ChartScale chartScale(const CurveGraph& graph);
// The value a series' point is drawn at: the distance at a tenth, against the speed axis.
double plottedValue(const CurveSeries& s, std::size_t i);

}  // namespace nv::ui::scroll
