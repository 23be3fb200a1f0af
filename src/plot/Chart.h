#pragma once

// One panel of a chart: a frame with a linear or logarithmic x axis and a
// linear y axis, their ticks, labels and grid, and the curves drawn into it.
#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

namespace plot {

struct Axis {
  double from = 0.0, to = 1.0;
  bool logarithmic = false;
  QString label;  // with its unit: "frequency (Hz)"
  double step = 0.0;  // between ticks on a linear axis; 0 chooses one
};

class Chart {
 public:
  Chart(QPainter& painter, QRectF frame, Axis x, Axis y);

  // Frame, grid, ticks and axis labels.
  void DrawAxes(const QString& title);
  // A curve through the points, broken where a value is not finite; points
  // outside the y range are drawn at its edge.
  void DrawCurve(const std::vector<QPointF>& points, const QColor& color, double width = 2.0, bool dots = true);
  // A marker and a short label at a point.
  void Mark(QPointF point, const QColor& color, const QString& label);
  // Lines of text in a box, each with its colour, in the corner of the
  // frame where it hides the fewest of the points drawn so far.
  void Legend(const std::vector<std::pair<QString, QColor>>& lines);

  QPointF At(double x, double y) const;  // a point in data units on the page
  bool Inside(double x) const;

 private:
  double X(double x) const;
  double Y(double y) const;
  std::vector<double> Ticks(const Axis& axis) const;

  QPainter& painter_;
  QRectF frame_;
  Axis x_, y_;
  std::vector<QPointF> drawn_;  // on the page
};

// "1k", "20k", "100" for frequencies on a log axis; plain numbers elsewhere.
QString TickText(double value, bool logarithmic);

}  // namespace plot
