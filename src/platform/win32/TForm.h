#pragma once

#include <windows.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform {

class TForm;

// A control on a form: one window or more, whose notifications the form
// hands to it. The form owns its controls.
class TControl {
 public:
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle() const { return hwnd_; }
  const std::string& Name() const { return name_; }

 protected:
  TControl(TForm& form, std::string name) : form_(form), name_(std::move(name)) {}

  // A child window of the form at `bounds` of its client area, in the
  // classic font, whose notifications come to Command().
  HWND MakeWindow(const wchar_t* windowClass, const std::wstring& text, DWORD style, const RECT& bounds,
                  bool bold = false, DWORD exStyle = 0);

  TForm& form_;
  HWND hwnd_ = nullptr;

 private:
  friend class TForm;
  // WM_COMMAND from one of the control's windows.
  virtual void Command(HWND /*from*/, WORD /*code*/) {}

  std::string name_;
};

// A top-level window of fixed design holding controls. Closing it ends the
// message loop; the window itself goes when the form is destroyed.
class TForm {
 public:
  // `left`, `top`: where the frame stands; the client area is
  // `clientWidth` x `clientHeight`.
  TForm(const std::string& name, const std::string& caption, int left, int top, int clientWidth, int clientHeight);
  virtual ~TForm();
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  HWND Handle() const { return hwnd_; }
  const std::string& Name() const { return name_; }
  void Show();

  template <class Control, class... Args>
  Control* Add(Args&&... args) {
    auto control = std::make_unique<Control>(*this, std::forward<Args>(args)...);
    Control* made = control.get();
    controls_.push_back(std::move(control));
    return made;
  }
  // The control of that name, or null.
  TControl* Find(const std::string& name) const;

  // Wake-ups of the UI thread, from any thread: Post(slot) never blocks or
  // allocates; the loop then calls what OnPost(slot, ...) set, once for one
  // or more posts that it found waiting.
  static constexpr std::size_t kPostSlots = 4;
  void OnPost(std::size_t slot, std::function<void()> handler) { posted_.at(slot).handler = std::move(handler); }
  void Post(std::size_t slot) noexcept;

 private:
  friend class TControl;
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);
  // Routes the notifications of `window` to `control`; a new control id.
  int Route(HWND window, TControl* control);

  std::string name_;
  HWND hwnd_ = nullptr;
  std::vector<std::unique_ptr<TControl>> controls_;
  std::unordered_map<HWND, TControl*> routes_;
  int nextId_ = 100;  // clear of IDOK and IDCANCEL, which the dialog keys send
  struct Posted {
    std::function<void()> handler;
    std::atomic<bool> waiting{false};
  };
  std::array<Posted, kPostSlots> posted_;
};

}  // namespace platform
