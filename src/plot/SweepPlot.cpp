/*
 * Draws a stepped sweep as three panels over one shared frequency axis: gain, phase, and
 * distortion. PlotSweep refuses an empty sweep, then passes a closure to RenderPage, which runs it
 * on the page's painter and writes the file. The gain and distortion ranges come from the data
 * through RangeOf, while phase has a fixed one. In each panel the axes go first, then a curve for
 * each measured channel; the legends come last because their place depends on the curves.
 */
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "plot/Chart.h"
#include "plot/Page.h"
#include "plot/Plot.h"

namespace plot {

namespace {

// The plus sign is printed too, so a gain of 0.5 reads "+0.500 dB" and cannot be taken for a loss.
QString Db(double value, int decimals = 3) {
  return std::isfinite(value) ? QString::asprintf("%+.*f dB", decimals, value) : QStringLiteral("n/a");
}

// A y range around the values, at least `span` wide, in whole `unit`s.
Axis RangeOf(const std::vector<double>& values, double span, double unit, QString label) {
  double low = INFINITY, high = -INFINITY;
  for (double v : values)
    if (std::isfinite(v)) {
      low = std::min(low, v);
      high = std::max(high, v);
    }
  // With no finite value at all the range is centred on zero, which still gives the chart an axis
  // of nonzero length.
  if (!std::isfinite(low)) low = -span / 2, high = span / 2;
  const double middle = (low + high) / 2.0;
  low = std::min(low, middle - span / 2.0);
  high = std::max(high, middle + span / 2.0);
  // The padding keeps curves off the frame, and rounding outwards puts the ends on whole units.
  // Gains from -0.1 to 0.1 with span 1 and unit 0.5 widen to -0.5 and 0.5, are padded to -0.58 and
  // 0.58, and end as -1 to 1.
  const double pad = (high - low) * 0.08;
  return {std::floor((low - pad) / unit) * unit, std::ceil((high + pad) / unit) * unit, false, std::move(label), 0.0};
}

}  // namespace

bool PlotSweep(const std::string& file, const analysis::SweepResult& sweep, const Caption& caption,
               std::string& error) {
  const QSize size(1200, 1150);
  // The calls to front() and back() below need at least one step.
  if (sweep.steps.empty()) {
    error = "a sweep without steps has nothing to draw";
    return false;
  }
  // The title and the axis take the first step as the lowest frequency and the last as the
  // highest; steps outside that range would be left out by Chart::Inside.
  const double low = sweep.steps.front().frequencyHz, high = sweep.steps.back().frequencyHz;
  const QString title = QString::asprintf("Frequency response: stepped sine, %zu steps from %g Hz to %g Hz",
                                          sweep.steps.size(), low, high);
  const auto paint = [&](QPainter& painter) {
    const QFontMetricsF metrics(painter.font());
    QFont big = painter.font();
    big.setPixelSize(20);
    big.setBold(true);
    painter.save();
    painter.setFont(big);
    painter.drawText(QPointF(90, 36), title);
    painter.restore();
    painter.drawText(QPointF(90, 60),
                     QString::fromStdString(caption.when + "  -  " + caption.devices) +
                         QString::asprintf("  -  %d Hz, loop delay %.2f ms (taken out of the phase)", sweep.rate,
                                           sweep.alignment.delayMs));
    // The margin of 15% keeps the end points off the frame and gives a sweep of one step an axis
    // with some width: 1000 Hz alone spans about 870 to 1150 Hz.
    const Axis frequency{std::max(10.0, low / 1.15), high * 1.15, true, QStringLiteral("frequency (Hz)"), 0.0};
    // THD shares the list with THD+N because both are drawn in the same panel and must fit one
    // range.
    std::vector<double> gains, thdn;
    for (const auto& s : sweep.steps)
      for (int c = 0; c < 2; ++c) {
        gains.push_back(s.channels[c].gainDb);
        thdn.push_back(s.channels[c].thdPlusNDb);
        thdn.push_back(s.channels[c].thdDb);
      }
    const double left = 100.0, width = size.width() - left - 40.0, height = 250.0;
    // Builds one channel's curve from the figure the caller picks. The x is the channel's own
    // frequency, as the two may differ within a step. Values that are not finite stay in, so that
    // DrawCurve breaks the line there.
    const auto curve = [&](int c, auto figure) {
      std::vector<QPointF> points;
      for (const auto& s : sweep.steps) points.emplace_back(double(s.channels[c].frequencyHz), figure(s.channels[c]));
      // A crosstalk sweep's right channel ends a step back down.
      std::sort(points.begin(), points.end(), [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
      return points;
    };

    Chart gain(painter, QRectF(left, 110.0, width, height), frequency,
               RangeOf(gains, 1.0, 0.5, QStringLiteral("gain (dB, against the played level)")));
    gain.DrawAxes(QStringLiteral("Gain"));
    std::vector<std::pair<QString, QColor>> legend;
    for (int c = 0; c < 2; ++c) {
      if (!sweep.response[c].measured) continue;
      // The left curve is wider and drawn first, so it still shows on both sides of the right one
      // where the two coincide.
      gain.DrawCurve(curve(c, [](const auto& f) { return f.gainDb; }), ChannelColor(c), c == 0 ? 3.0 : 1.6);
      const auto& r = sweep.response[c];
      legend.emplace_back(QString(c == 0 ? "left" : "right") + ": " + Db(r.referenceGainDb) + " at 1 kHz, flatness " +
                              QString::asprintf("%.3f dB", r.flatnessDb) + " (max - min)",
                          ChannelColor(c));
    }
    gain.Legend(legend);

      Axis degrees{-180.0, 180.0, false, QStringLiteral("phase (degrees, negative: a lag)"), 45.0};
    Chart phase(painter, QRectF(left, 110.0 + height + 100.0, width, height), frequency, degrees);
    phase.DrawAxes(QStringLiteral("Phase, the loop's delay taken out"));
    for (int c = 0; c < 2; ++c)
      if (sweep.response[c].measured)
        phase.DrawCurve(curve(c, [](const auto& f) { return f.phaseDeg; }), ChannelColor(c), c == 0 ? 3.0 : 1.6);

    // The panels start at 110, 460 and 810; the last ends at 1060, above its labels and the footer
    // on a page 1150 high.
    Chart distortion(painter, QRectF(left, 110.0 + 2 * (height + 100.0), width, height), frequency,
                     RangeOf(thdn, 20.0, 10.0, QStringLiteral("dB, against the fundamental")));
    distortion.DrawAxes(QStringLiteral("THD+N (solid) and THD, harmonics 2 to 10 (thin)"));
    std::vector<std::pair<QString, QColor>> distortionLegend;
    for (int c = 0; c < 2; ++c) {
      if (!sweep.response[c].measured) continue;
      distortion.DrawCurve(curve(c, [](const auto& f) { return f.thdPlusNDb; }), ChannelColor(c), 2.4);
      distortion.DrawCurve(curve(c, [](const auto& f) { return f.thdDb; }), ChannelColor(c).lighter(140), 1.0, false);
      double worst = -INFINITY;
      // The order of the arguments matters: std::max keeps its first one when the second is NaN,
      // so such steps are passed over. If no step has a number, worst stays at minus infinity and
      // Db prints "n/a".
      for (const auto& s : sweep.steps) worst = std::max(worst, s.channels[c].thdPlusNDb);
      distortionLegend.emplace_back(QString(c == 0 ? "left" : "right") + ": THD+N at most " + Db(worst, 1),
                                    ChannelColor(c));
    }
    distortion.Legend(distortionLegend);
    painter.setPen(Qt::darkGray);
    // Counted for both channels whether measured or not, against the number of steps in the sweep.
    int exact[2] = {0, 0};
    for (const auto& s : sweep.steps)
      for (int c = 0; c < 2; ++c) exact[c] += s.channels[c].exact;
    painter.drawText(QPointF(left, size.height() - 14.0),
                     QString::asprintf("steps bit-exact: left %d, right %d of %zu", exact[0], exact[1],
                                       sweep.steps.size()));
    (void)metrics;
  };
  return RenderPage(file, size, title, paint, error);
}

}  // namespace plot
