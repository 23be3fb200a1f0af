// The yardsticks for the window's start-up: an empty Qt Widgets window of
// the main window's size, shown as soon as the application exists, and
// (built with BARE_WINDOW_WITH_TEXT) the same with one line of text, which
// is what first loads the system's fonts.
#include <QApplication>
#include <QWidget>
#if BARE_WINDOW_WITH_TEXT
#include <QLabel>
#endif

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle("bare");
  window.resize(465, 247);
#if BARE_WINDOW_WITH_TEXT
  QLabel label(QStringLiteral("Частота, Гц"), &window);
  label.move(16, 24);
#endif
  window.show();
  return QApplication::exec();
}
