#include "plot/Page.h"

#include <strings.h>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QSvgGenerator>
#include <cstdio>
#include <memory>

namespace plot {

namespace {

bool EndsWith(const std::string& file, const char* extension) {
  const std::size_t n = std::char_traits<char>::length(extension);
  return file.size() >= n && strcasecmp(file.c_str() + file.size() - n, extension) == 0;
}

void Prepare(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  painter.setFont(font);
}

// Qt's own remarks while it draws (no XDG_RUNTIME_DIR, a font it stands in
// for) are not the program's to print: the run's report is on stdout and
// its one line of failure, if any, on stderr.
void Quiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "signal-generator: Qt: %s\n", qPrintable(message));
}

class QuietQt {
 public:
  QuietQt() : previous_(qInstallMessageHandler(Quiet)) {}
  ~QuietQt() { qInstallMessageHandler(previous_); }
  QuietQt(const QuietQt&) = delete;
  QuietQt& operator=(const QuietQt&) = delete;

 private:
  QtMessageHandler previous_;
};

}  // namespace

QColor ChannelColor(int channel) { return channel == 0 ? QColor(31, 100, 200) : QColor(210, 60, 40); }

bool RenderPage(const std::string& file, QSize size, const QString& title,
                const std::function<void(QPainter&)>& paint, std::string& error) {
  const QuietQt quiet;
  // The fonts need an application; the offscreen platform needs no display.
  // Its arguments outlive it, and are made afresh each time: it takes out
  // the ones it used.
  int argc = 3;
  char name[] = "signal-generator", option[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, option, platform, nullptr};
  std::unique_ptr<QGuiApplication> application;
  if (QGuiApplication::instance() == nullptr) application = std::make_unique<QGuiApplication>(argc, argv);

  // The name as the system spells it, bytes that are not UTF-8 included.
  const QString path = QFile::decodeName(file.c_str());
  if (EndsWith(file, ".svg")) {
    // Painted into memory first: QSvgGenerator says nothing of a failed write.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    svg.setDescription(QStringLiteral("signal-generator --verify --plot"));
    {
      QPainter painter(&svg);
      painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
      Prepare(painter);
      paint(painter);
    }
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(buffer.data()) != buffer.data().size() ||
        !out.flush()) {
      error = "cannot write '" + file + "': " + out.errorString().toStdString();
      return false;
    }
    return true;
  }
  if (EndsWith(file, ".png")) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      Prepare(painter);
      paint(painter);
    }
    image.setText(QStringLiteral("Title"), title);
    if (!image.save(path, "PNG")) {
      error = "cannot write '" + file + "'";
      return false;
    }
    return true;
  }
  error = "'" + file + "' does not end in .svg or .png";
  return false;
}

}  // namespace plot
