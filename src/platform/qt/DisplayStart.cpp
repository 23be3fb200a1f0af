/*
 * Holds Qt's messages while the toolkit starts, and settles what happens if it cannot start. The
 * constructor swaps in a handler that queues messages in a list shared by the whole process;
 * Done() puts the earlier handler back and prints the queue to stderr. A fatal message in between
 * ends the process with one line instead, and the queue is dropped.
 */
#include "platform/qt/DisplayStart.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "platform/PrintableText.h"

namespace platform {

namespace {

struct HeldMessage {
  QtMsgType type;
  QString category, text;
};

std::mutex heldLock;
std::vector<HeldMessage> held;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

void HoldStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    // Qt gives up only when no platform plugin could start: the display.
    const QByteArray line = DisplayStart::NoDisplayMessage().toUtf8();
    std::fprintf(stderr, "signal-generator: %s\n", line.constData());
    std::fflush(stderr);
    // _exit runs no destructors or exit handlers, so the held messages stay unprinted; returning
    // from here would let Qt abort.
    _exit(2);
  }
  const std::lock_guard<std::mutex> lock(heldLock);
  held.push_back({type, QString::fromLatin1(context.category ? context.category : ""), text});
}


}  // namespace

DisplayStart::DisplayStart() { previous_ = qInstallMessageHandler(&HoldStartMessage); }

void DisplayStart::PreferAFallbackDisplay() {
  const std::string chosen = Environment("QT_QPA_PLATFORM");
  // A chosen value counts only if it starts with "wayland" and is not yet a list: "wayland-egl"
  // becomes "wayland-egl;xcb", while "xcb" and "wayland;xcb" stay as they are.
  const bool waylandAsked = chosen.empty() ? !Environment("WAYLAND_DISPLAY").empty()
                                           : chosen.rfind("wayland", 0) == 0 && chosen.find(';') == std::string::npos;
  if (!waylandAsked) return;
  const std::string list = (chosen.empty() ? std::string("wayland") : chosen) + ";xcb";
  setenv("QT_QPA_PLATFORM", list.c_str(), 1);
}


DisplayStart::~DisplayStart() { Done(); }

void DisplayStart::Done() {
  if (done_) return;
  done_ = true;
  // Restored before the list is emptied, so that a later message goes to the earlier handler and
  // not into a list that is no longer printed.
  qInstallMessageHandler(previous_);
  std::vector<HeldMessage> messages;
  {
    const std::lock_guard<std::mutex> lock(heldLock);
    messages.swap(held);
  }
  // Passed on as Qt would have printed them, category first.
  for (const HeldMessage& message : messages) {
    const QByteArray category = message.category.toUtf8(), text = message.text.toUtf8();
    if (category.isEmpty() || category == "default")
      std::fprintf(stderr, "%s\n", text.constData());
    else
      std::fprintf(stderr, "%s: %s\n", category.constData(), text.constData());
  }
}


QString DisplayStart::NoDisplayMessage() {
  const std::string x11 = Environment("DISPLAY"), wayland = Environment("WAYLAND_DISPLAY");
  std::string where;
  if (x11.empty() && wayland.empty())
    where = "no display (DISPLAY is not set)";
  else if (!x11.empty())
    where = "display '" + PrintableText(x11) + "' cannot be opened";
  else
    where = "Wayland display '" + PrintableText(wayland) + "' cannot be opened and DISPLAY is not set";
  return QString::fromStdString("cannot open the window: " + where + "; -n plays without a window");
}

}  // namespace platform
