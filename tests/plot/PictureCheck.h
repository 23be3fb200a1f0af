#pragma once

// What a test asks of a picture --plot wrote: an SVG that parses as XML
// and holds curves stroked in both channels' colours, or a PNG that loads
// with pixels of both.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QXmlStreamReader>
#include <string>
#include <vector>

namespace plottest {

// The channels' colours (plot::ChannelColor).
inline const QColor kLeft(31, 100, 200), kRight(210, 60, 40);

struct SvgFacts {
  bool parsed = false;
  std::string error;
  std::string title;
  int leftCurves = 0, rightCurves = 0;  // polylines drawn with each channel's pen
  int texts = 0;
};

inline SvgFacts ReadSvg(const std::string& path) {
  SvgFacts facts;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    facts.error = "cannot open";
    return facts;
  }
  QXmlStreamReader xml(&file);
  bool inTitle = false;
  // QSvgGenerator puts the pen on a group around what it draws.
  std::vector<QString> strokes{QString()};
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      inTitle = xml.name() == QStringLiteral("title");
      if (xml.name() == QStringLiteral("text")) ++facts.texts;
      if (xml.name() == QStringLiteral("g")) {
        const QString stroke = xml.attributes().value(QStringLiteral("stroke")).toString().toLower();
        strokes.push_back(stroke.isEmpty() ? strokes.back() : stroke);
      }
      // A curve of two points and more.
      if (xml.name() == QStringLiteral("polyline") &&
          xml.attributes().value(QStringLiteral("points")).toString().count(QLatin1Char(',')) >= 2) {
        facts.leftCurves += strokes.back() == kLeft.name();
        facts.rightCurves += strokes.back() == kRight.name();
      }
    } else if (xml.isCharacters() && inTitle) {
      facts.title += xml.text().toString().toStdString();
    } else if (xml.isEndElement()) {
      inTitle = false;
      if (xml.name() == QStringLiteral("g") && strokes.size() > 1) strokes.pop_back();
    }
  }
  facts.parsed = !xml.hasError();
  if (xml.hasError()) facts.error = xml.errorString().toStdString();
  return facts;
}

struct PngFacts {
  bool loaded = false;
  int width = 0, height = 0;
  int leftPixels = 0, rightPixels = 0;  // of exactly each channel's colour
};

inline PngFacts ReadPng(const std::string& path) {
  PngFacts facts;
  QImage image;
  facts.loaded = image.load(QString::fromStdString(path), "PNG");
  if (!facts.loaded) return facts;
  facts.width = image.width();
  facts.height = image.height();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y) & 0xffffff;
      facts.leftPixels += pixel == (kLeft.rgb() & 0xffffff);
      facts.rightPixels += pixel == (kRight.rgb() & 0xffffff);
    }
  return facts;
}

}  // namespace plottest
