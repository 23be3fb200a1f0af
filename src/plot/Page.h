#pragma once

// A picture painted once onto the file its name's extension says: SVG
// through QSvgGenerator, PNG through a QImage. A QGuiApplication on the
// offscreen platform is made for the length of the call when there is
// none, for the fonts; nothing is shown.
#include <QPainter>
#include <QSize>
#include <functional>
#include <string>

namespace plot {

bool RenderPage(const std::string& file, QSize size, const QString& title,
                const std::function<void(QPainter&)>& paint, std::string& error);

// The colours of the two channels, the same in every picture.
QColor ChannelColor(int channel);

}  // namespace plot
