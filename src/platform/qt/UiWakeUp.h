#pragma once

#include <QObject>

class QSocketNotifier;

namespace platform {

// Wakes the UI thread from any other thread: Post() never blocks or
// allocates, and Woken() is emitted on the thread that owns this object,
// once for one or more posts. Data travels beside it in atomics; the wake-up
// goes through a pipe, whose write and read also order those atomics for
// ThreadSanitizer (Qt's own event queue is opaque to it).
class UiWakeUp : public QObject {
  Q_OBJECT

 public:
  explicit UiWakeUp(QObject* parent = nullptr);
  ~UiWakeUp() override;
  UiWakeUp(const UiWakeUp&) = delete;
  UiWakeUp& operator=(const UiWakeUp&) = delete;

  void Post() noexcept;

 signals:
  void Woken();

 private:
  int fds_[2] = {-1, -1};
};

}  // namespace platform
