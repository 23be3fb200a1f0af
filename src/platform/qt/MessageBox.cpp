#include "platform/qt/MessageBox.h"

#include <QMessageBox>

#include "platform/qt/TApplication.h"

namespace platform {

void ShowMessage(const QString& text) {
  // Without a parent the box is centred on the screen.
  QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.exec();
}

}  // namespace platform
