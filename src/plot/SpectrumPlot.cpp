/*
 * Draws the captured spectra of two channels as panels one above the other, with figures from the
 * analysis in each legend. PlotSpectra packs the drawing into a closure and hands it to
 * RenderPage, which supplies the painter and writes the file. Inside it, Decimated thins a
 * spectrum to what the panel's width can show, and PeakNear finds the height at which the
 * fundamental and its harmonics are marked. Figures that are not finite appear as "n/a" in the
 * legend, and marks without a finite position are left out.
 */
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "plot/Chart.h"
#include "plot/Page.h"
#include "plot/Plot.h"

namespace plot {

namespace {

QString Figure(double value, const char* unit, int decimals = 2) {
  return std::isfinite(value) ? QString::asprintf("%.*f %s", decimals, value, unit) : QStringLiteral("n/a");
}

// The loudest bin within a few bins of `hz`: where a tone's peak is drawn.
double PeakNear(const ChannelSpectrum& s, double hz) {
  // Needs binHz above zero, which the caller checks. With bins 0.1831 Hz apart, 1000 Hz falls on
  // bin 5461 and bins 5458 to 5464 are searched. The index is signed so that centre - 3 can go
  // below zero and be skipped.
  const auto centre = static_cast<long>(std::lround(hz / s.binHz));
  double peak = -INFINITY;
  for (long k = centre - 3; k <= centre + 3; ++k)
    if (k >= 0 && k < static_cast<long>(s.levelDbfs.size())) peak = std::max(peak, s.levelDbfs[std::size_t(k)]);
  // Stays at minus infinity when no bin was in range, and Chart::Mark then draws nothing.
  return peak;
}

// One point per pixel column of a log axis, the loudest bin in it, so that
// a spectrum of 2^18 points draws as what the eye sees.
std::vector<QPointF> Decimated(const ChannelSpectrum& s, double fromHz, double toHz, int columns) {
  std::vector<QPointF> points;
  // Columns grow by a constant ratio, which makes them equally wide on the logarithmic axis. From
  // 10 to 24000 Hz in 1060 columns the ratio is about 1.0074.
  const double ratio = std::pow(toHz / fromHz, 1.0 / columns);
  for (int i = 0; i < columns; ++i) {
    const double a = fromHz * std::pow(ratio, i), b = a * ratio;
    const auto first = static_cast<std::size_t>(std::ceil(a / s.binHz));
    // For an empty spectrum size() - 1 wraps to a huge number; the loop's own test against size()
    // is what keeps the reads in range.
    const auto last = std::min(s.levelDbfs.size() - 1, static_cast<std::size_t>(std::floor(b / s.binHz)));
    double peak = -INFINITY;
    for (std::size_t k = first; k <= last && k < s.levelDbfs.size(); ++k) peak = std::max(peak, s.levelDbfs[k]);
    // Low columns can be narrower than a bin. With bins 0.1831 Hz apart the first column from 10
    // Hz holds bin 55, but the second spans 55.02 to 55.42 and holds none; skipping it lets the
    // curve run straight to the next point. The square root is the column's middle on a
    // logarithmic axis.
    if (std::isfinite(peak)) points.emplace_back(std::sqrt(a * b), peak);
  }
  return points;
}

}  // namespace

bool PlotSpectra(const std::string& file, const analysis::VerifyResult& result, const ChannelSpectrum (&spectra)[2],
                 const Caption& caption, std::string& error) {
  const QSize size(1200, 900);
  const QString title = QStringLiteral("Captured spectrum of each channel");
  const auto paint = [&](QPainter& painter) {
    QFont big = painter.font();
    big.setPixelSize(20);
    big.setBold(true);
    painter.save();
    painter.setFont(big);
    painter.drawText(QPointF(90, 36), title);
    painter.restore();
    painter.drawText(QPointF(90, 60), QString::fromStdString(caption.when + "  -  " + caption.devices) +
                                          QString::asprintf("  -  %d Hz, %.3f s analysed (Blackman-Harris window)",
                                                            result.capturedRate, result.analog.windowSeconds));
    // Half the capture rate is the highest frequency a spectrum holds. The minimum of 20 keeps the
    // axis end above its start at 10.
    const double top = std::max(20.0, result.capturedRate / 2.0);
    const Axis frequency{10.0, top, true, QStringLiteral("frequency (Hz)"), 0.0};
    const Axis level{-180.0, 0.0, false, QStringLiteral("level (dBFS, a sine's peak)"), 20.0};
    const double left = 100.0, width = size.width() - left - 40.0, height = 300.0;
    // The panels start at 110 and 520, so the second ends at 820 and leaves room for its labels
    // and the footer on a page 900 high.
    for (int c = 0; c < 2; ++c) {
      const analysis::ChannelFigures& f = c == 0 ? result.analog.left : result.analog.right;
      const ChannelSpectrum& s = spectra[c];
      Chart chart(painter, QRectF(left, 110.0 + c * (height + 110.0), width, height), frequency, level);
      const QString name = c == 0 ? QStringLiteral("Left") : QStringLiteral("Right");
      chart.DrawAxes(name + QStringLiteral(" channel, carries the played ") +
                     QString::fromUtf8(analysis::CarriesName(f.carries)) + QStringLiteral(" tone"));
      if (s.binHz > 0.0) chart.DrawCurve(Decimated(s, 10.0, top, static_cast<int>(width)), ChannelColor(c), 1.0, false);
      const double f0 = f.captured.frequencyHz;
      if (std::isfinite(f0) && s.binHz > 0.0) {
        chart.Mark(QPointF(f0, PeakNear(s, f0)), Qt::black, QString::asprintf("%.2f Hz", f0));
        // Harmonics stop at the tenth, at 20 kHz or at the axis end, whichever comes first: a 3000
        // Hz tone captured at 48000 Hz is marked up to the sixth, 18000 Hz.
        for (int h = 2; h <= 10 && h * f0 <= std::min(20000.0, top); ++h)
          chart.Mark(QPointF(h * f0, PeakNear(s, h * f0)), Qt::darkGray, QString::number(h));
      }
      // Comes after the curve, whose points decide the corner; marks are not counted.
      chart.Legend({
          {QStringLiteral("fundamental ") + Figure(f0, "Hz", 3) + QStringLiteral(", level ") +
               Figure(f.captured.levelDbfs, "dBFS", 3),
           ChannelColor(c)},
          {QStringLiteral("gain ") + Figure(f.gainDb, "dB", 3) + QStringLiteral(", phase ") +
               Figure(f.phaseDeg, "degrees", 2),
           Qt::black},
          {QStringLiteral("THD ") + Figure(f.captured.thdDb, "dB") + QStringLiteral(" (") +
               QString::number(f.captured.harmonics) + QStringLiteral(" harmonics), THD+N ") +
               Figure(f.captured.thdPlusNDb, "dB"),
           Qt::black},
          {QStringLiteral("noise floor ") + Figure(f.captured.noiseFloorDbfs, "dBFS") + QStringLiteral(", crosstalk ") +
               Figure(f.captured.crosstalkDb, "dB"),
           Qt::black},
      });
    }
    painter.setPen(Qt::darkGray);
    painter.drawText(QPointF(left, size.height() - 14.0),
                     QString::fromStdString(result.digital.exact ? std::string("bit-exact")
                                                                 : std::string("not bit-exact")) +
                         QString::asprintf(", latency %.2f ms; circles: the fundamental and harmonics 2 to 10",
                                           result.analog.latencyMs));
  };
  return RenderPage(file, size, title, paint, error);
}

}  // namespace plot
