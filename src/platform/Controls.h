#pragma once

#include <cstdint>

namespace platform {

// What the window's handlers read from a numeric field, whatever toolkit
// draws it.
class NumberControl {
 public:
  virtual std::int32_t Value() const = 0;
  virtual std::int32_t MinValue() const = 0;

 protected:
  ~NumberControl() = default;
};

// What the handlers read from and set on a group of choices: the index of
// the chosen item, -1 for none.
class ChoiceControl {
 public:
  virtual int ItemIndex() const = 0;
  virtual void SetItemIndex(int index) = 0;

 protected:
  ~ChoiceControl() = default;
};

}  // namespace platform
