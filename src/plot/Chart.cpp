/*
 * Maps data values to positions inside a rectangular frame and paints axes, curves, marks and a
 * legend there. X and Y do the mapping, and Ticks picks the values that get grid lines and labels.
 * DrawCurve also records the page positions it covers in drawn_, which Legend reads to choose its
 * corner, so Legend belongs after the curves. The drawing methods save and restore the painter, so
 * the caller's pen, font and clip survive them.
 */
#include "plot/Chart.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace plot {

namespace {

const QColor kGrid(220, 220, 220);
const QColor kText(30, 30, 30);

}  // namespace

QString TickText(double value, bool logarithmic) {
  // Three significant digits after dividing: 1000 gives "1k", 1250 gives "1.25k", while 500 stays
  // "500".
  if (logarithmic && value >= 1000.0) return QString::number(value / 1000.0, 'g', 3) + "k";
  return QString::number(value, 'g', 6);
}

// The painter is held by reference and must outlive the chart.
Chart::Chart(QPainter& painter, QRectF frame, Axis x, Axis y)
    : painter_(painter), frame_(frame), x_(std::move(x)), y_(std::move(y)) {}

double Chart::X(double x) const {
  // On a logarithmic axis equal ratios take equal widths: from 10 to 1000, x = 100 gives t = 1/2,
  // the middle of the frame. Both ends and x must be above zero there. Unlike Y, nothing is
  // clamped, so callers test Inside first.
  const double t = x_.logarithmic ? std::log10(x / x_.from) / std::log10(x_.to / x_.from) : (x - x_.from) / (x_.to - x_.from);
  return frame_.left() + t * frame_.width();
}

double Chart::Y(double y) const {
  // Clamping needs from <= to, and pins a value beyond the range to the frame's edge. Page y grows
  // downwards, hence the subtraction from the bottom.
  const double t = (std::clamp(y, y_.from, y_.to) - y_.from) / (y_.to - y_.from);
  return frame_.bottom() - t * frame_.height();
}

QPointF Chart::At(double x, double y) const { return {X(x), Y(y)}; }
bool Chart::Inside(double x) const { return x >= std::min(x_.from, x_.to) && x <= std::max(x_.from, x_.to); }

std::vector<double> Chart::Ticks(const Axis& axis) const {
  std::vector<double> ticks;
  if (axis.logarithmic) {
    // 1, 2, 5 in each decade.
    for (double decade = std::pow(10.0, std::floor(std::log10(axis.from))); decade <= axis.to; decade *= 10.0)
      for (double m : {1.0, 2.0, 5.0})
        if (m * decade >= axis.from * 0.999 && m * decade <= axis.to * 1.001) ticks.push_back(m * decade);
    // The slack of 0.1% in the tests above keeps a tick that lies on an end of the axis despite
    // rounding in the powers.
    return ticks;
  }
  // About six steps of 1, 2 or 5 times a power of ten.
  const double raw = (axis.to - axis.from) / 6.0;
  // Raw lies between power and 10 * power, so one of the multiples fits. For 0 to 100, raw is 16.7
  // and power 10; 1 * 10 is too small, 2 * 10 is enough, and the step is 20. A step given by the
  // axis is above zero and passes through the loop unchanged.
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  double step = axis.step;
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (step <= 0.0 && m * power >= raw) step = m * power;
  // Repeated addition drifts, so the end gets a tiny tolerance, and a value that is almost zero
  // becomes exactly 0 to keep its label from reading like "1e-17".
  for (double t = std::ceil(axis.from / step) * step; t <= axis.to + step * 1e-9; t += step)
    ticks.push_back(std::abs(t) < step * 1e-9 ? 0.0 : t);
  return ticks;
}

void Chart::DrawAxes(const QString& title) {
  painter_.save();
  const QFontMetricsF metrics(painter_.font());
  painter_.setPen(QPen(kGrid, 1.0));
  for (double t : Ticks(x_)) painter_.drawLine(QPointF(X(t), frame_.top()), QPointF(X(t), frame_.bottom()));
  for (double t : Ticks(y_)) painter_.drawLine(QPointF(frame_.left(), Y(t)), QPointF(frame_.right(), Y(t)));
  painter_.setPen(QPen(kText, 1.2));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(frame_);
  for (double t : Ticks(x_)) {
    const QString text = TickText(t, x_.logarithmic);
    const double w = metrics.horizontalAdvance(text);
    painter_.drawText(QPointF(X(t) - w / 2.0, frame_.bottom() + metrics.height()), text);
  }
  for (double t : Ticks(y_)) {
    const QString text = TickText(t, false);
    const double w = metrics.horizontalAdvance(text);
    // The y given to drawText is the baseline; lowering it by part of the ascent centres the
    // digits on their grid line.
    painter_.drawText(QPointF(frame_.left() - w - 6.0, Y(t) + metrics.ascent() / 2.5), text);
  }
  const double xw = metrics.horizontalAdvance(x_.label);
  painter_.drawText(QPointF(frame_.center().x() - xw / 2.0, frame_.bottom() + 2.1 * metrics.height()), x_.label);
  painter_.save();
  // After the turn by -90 degrees text runs up the page, so it starts half its length below the
  // frame's centre.
  painter_.translate(frame_.left() - 3.4 * metrics.height(), frame_.center().y() + metrics.horizontalAdvance(y_.label) / 2.0);
  painter_.rotate(-90.0);
  painter_.drawText(QPointF(0, 0), y_.label);
  painter_.restore();
  QFont bold = painter_.font();
  bold.setBold(true);
  painter_.setFont(bold);
  painter_.drawText(QPointF(frame_.left(), frame_.top() - 0.5 * metrics.height()), title);
  painter_.restore();
}

void Chart::DrawCurve(const std::vector<QPointF>& points, const QColor& color, double width, bool dots) {
  painter_.save();
  // The few pixels beyond the frame leave room for strokes and dots of points that lie on its
  // edge.
  painter_.setClipRect(frame_.adjusted(-4, -4, 4, 4));
  painter_.setRenderHint(QPainter::Antialiasing);
  painter_.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPolygonF run;
  // Draws the unbroken stretch gathered so far and starts a new one. A stretch of one point has no
  // line and shows only as a dot, if dots are on.
  const auto flush = [&] {
    if (run.size() > 1) painter_.drawPolyline(run);
    run.clear();
  };
  for (const QPointF& p : points) {
    if (!std::isfinite(p.y()) || !Inside(p.x())) {
      flush();
      continue;
    }
    // The segments between points count for the legend's place too.
    if (!run.isEmpty())
      for (double t : {0.25, 0.5, 0.75}) drawn_.push_back(run.back() + t * (At(p.x(), p.y()) - run.back()));
    run << At(p.x(), p.y());
    drawn_.push_back(run.back());
  }
  flush();
  if (dots) {
    painter_.setBrush(color);
    for (const QPointF& p : points)
      if (std::isfinite(p.y()) && Inside(p.x())) painter_.drawEllipse(At(p.x(), p.y()), width * 1.4, width * 1.4);
  }
  painter_.restore();
}

void Chart::Mark(QPointF point, const QColor& color, const QString& label) {
  if (!std::isfinite(point.y()) || !Inside(point.x())) return;
  painter_.save();
  painter_.setRenderHint(QPainter::Antialiasing);
  const QPointF at = At(point.x(), point.y());
  painter_.setPen(QPen(color, 1.5));
  painter_.setBrush(Qt::NoBrush);
  painter_.drawEllipse(at, 5.0, 5.0);
  painter_.setPen(kText);
  painter_.drawText(at + QPointF(7.0, -7.0), label);
  painter_.restore();
}

void Chart::Legend(const std::vector<std::pair<QString, QColor>>& lines) {
  painter_.save();
  const QFontMetricsF metrics(painter_.font());
  double width = 0.0;
  for (const auto& [text, color] : lines) width = std::max(width, metrics.horizontalAdvance(text));
  const double line = metrics.height() * 1.15;
  const QSizeF size(width + 12.0, line * double(lines.size()) + 8.0);
  const double left = frame_.left() + 8.0, right = frame_.right() - size.width() - 8.0;
  const double top = frame_.top() + 8.0, bottom = frame_.bottom() - size.height() - 8.0;
  QRectF box;
  // Starts at the largest value so that the first corner is always accepted. The strict comparison
  // below lets the earlier corner win a tie, so with nothing drawn the box goes to the top right.
  std::size_t fewest = ~std::size_t{0};
  for (const QPointF corner : {QPointF(right, top), QPointF(right, bottom), QPointF(left, bottom), QPointF(left, top)}) {
    const QRectF candidate(corner, size);
    // The candidate is widened by 6 on each side, so points that would almost touch the box count
    // as hidden too.
    const auto hidden = static_cast<std::size_t>(
        std::count_if(drawn_.begin(), drawn_.end(), [&](const QPointF& p) { return candidate.adjusted(-6, -6, 6, 6).contains(p); }));
    if (hidden < fewest) {
      fewest = hidden;
      box = candidate;
    }
  }
  painter_.setPen(QPen(kGrid, 1.0));
  painter_.setBrush(QColor(255, 255, 255, 230));
  painter_.drawRect(box);
  double y = box.top() + 4.0 + metrics.ascent();
  for (const auto& [text, color] : lines) {
    painter_.setPen(color);
    painter_.drawText(QPointF(box.left() + 6.0, y), text);
    y += line;
  }
  painter_.restore();
}

}  // namespace plot
