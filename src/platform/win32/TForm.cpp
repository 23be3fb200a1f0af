#include "platform/win32/TForm.h"

#include "platform/win32/TApplication.h"
#include "platform/win32/WideText.h"

namespace platform {

namespace {

constexpr wchar_t kFormClass[] = L"SignalGeneratorForm";
constexpr UINT kPostedMessage = WM_APP + 1;
constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX;

void RegisterFormClass(WNDPROC proc) {
  static const bool registered = [proc] {
    WNDCLASSEXW c{};
    c.cbSize = sizeof(c);
    c.lpfnWndProc = proc;
    c.hInstance = GetModuleHandleW(nullptr);
    // The program's icon where its resources have one.
    c.hIcon = LoadIconW(c.hInstance, MAKEINTRESOURCEW(1));
    if (c.hIcon == nullptr) c.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    c.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));                      // IDC_ARROW
    c.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    c.lpszClassName = kFormClass;
    return RegisterClassExW(&c) != 0;
  }();
  (void)registered;
}

}  // namespace

HWND TControl::MakeWindow(const wchar_t* windowClass, const std::wstring& text, DWORD style, const RECT& bounds,
                          bool bold, DWORD exStyle) {
  HWND window = CreateWindowExW(exStyle, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, bounds.left,
                                bounds.top, bounds.right - bounds.left, bounds.bottom - bounds.top, form_.Handle(),
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_ID, form_.Route(window, this));
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(ClassicFont(bold)), FALSE);
  return window;
}

TForm::TForm(const std::string& name, const std::string& caption, int left, int top, int clientWidth,
             int clientHeight)
    : name_(name) {
  RegisterFormClass(&TForm::WindowProc);
  RECT frame{0, 0, clientWidth, clientHeight};
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, 0);
  hwnd_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFormClass, win32::Wide(caption).c_str(), kFormStyle, left, top,
                          frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(ClassicFont()), FALSE);
}

TForm::~TForm() {
  // The controls' windows go with the form's, before the controls.
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  DestroyWindow(hwnd_);
}

void TForm::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  // The focus starts on the first control in the tab order, as in a dialog.
  if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) SetFocus(first);
}

TControl* TForm::Find(const std::string& name) const {
  for (const auto& control : controls_)
    if (control->Name() == name) return control.get();
  return nullptr;
}

void TForm::Post(std::size_t slot) noexcept {
  // One message stands for every post until the loop takes it.
  if (!posted_[slot].waiting.exchange(true, std::memory_order_acq_rel))
    PostMessageW(hwnd_, kPostedMessage, slot, 0);
}

int TForm::Route(HWND window, TControl* control) {
  routes_[window] = control;
  return nextId_++;
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    static_cast<TForm*>(create->lpCreateParams)->hwnd_ = window;
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return form->Message(message, wParam, lParam);
}

LRESULT TForm::Message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND: {
      const auto route = routes_.find(reinterpret_cast<HWND>(lParam));
      if (route != routes_.end()) route->second->Command(route->first, HIWORD(wParam));
      return 0;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // Captions, labels and items on the form's own face.
      SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case kPostedMessage:
      if (wParam < kPostSlots) {
        Posted& posted = posted_[wParam];
        posted.waiting.store(false, std::memory_order_release);
        if (posted.handler) posted.handler();
      }
      return 0;
    case WM_CLOSE:
      // The loop ends; the window goes with the form.
      ShowWindow(hwnd_, SW_HIDE);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd_, message, wParam, lParam);
  }
}

}  // namespace platform
