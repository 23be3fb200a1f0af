/*
 * Brings up the toolkit and gives it the classic look. By the time the constructor's body runs,
 * the members have been built in declaration order: message holding, font loading, then
 * QApplication. The body releases the held messages, sets style and icon, waits for the font
 * configuration and only then sets and checks the default font.
 */
#include "platform/qt/TApplication.h"

#include <QFontInfo>
#include <QWidget>
#include <QStyleFactory>
#include <cstdio>

namespace platform {

namespace {
constexpr const char* kClassicFamily = "MS Sans Serif";
constexpr const char* kSubstituteFamily = "Liberation Sans";
constexpr int kClassicPixelSize = 11;
}  // namespace

QString ApplicationTitle() { return QCoreApplication::applicationName(); }

// The application name, not the display name: Qt would append a display
// name to every window caption.
void SetApplicationTitle(const QString& title) { QCoreApplication::setApplicationName(title); }

QFont ClassicFont(bool bold) {
  QFont::insertSubstitution(kClassicFamily, kSubstituteFamily);
  QFont font(kClassicFamily);
  // In pixels, not points, so that the screen's DPI setting does not change the size.
  font.setPixelSize(kClassicPixelSize);
  font.setBold(bold);
  return font;
}

// QFontInfo reports the font actually matched, where QFont::family() would only repeat the name
// asked for.
QString ClassicFontFamily() { return QFontInfo(ClassicFont()).family(); }

QIcon ApplicationIcon() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/net.siggen.SignalGenerator-32.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/icons/net.siggen.SignalGenerator-16.png"), QSize(16, 16));
  return icon;
}

TApplication::TApplication(int& argc, char** argv) : app_(argc, argv) {
  displayStart_.Done();
  // The classic flat look: group-box captions on the frame line.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) QApplication::setStyle(style);
  QApplication::setWindowIcon(ApplicationIcon());
  fontConfig_.Wait();
  QApplication::setFont(ClassicFont());
  const QString family = ClassicFontFamily();
  if (family != QLatin1String(kSubstituteFamily)) {
    std::fprintf(stderr, "signal-generator: font \"%s\" is missing, using \"%s\"\n",
                 kSubstituteFamily, family.toUtf8().constData());
  }
}

int TApplication::Run() {
  if (mainForm_ != nullptr) mainForm_->show();
  return QApplication::exec();
}

}  // namespace platform
