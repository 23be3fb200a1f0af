/*
 * Turns a Win32 error code into one trimmed line of UTF-8.
 */
#include "app/system/WindowsError.h"

#include "app/system/WideText.h"

std::string WindowsErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in text, so LocalFree must release it.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // A code without a system message becomes, say, "error 12345".
  std::string message = n > 0 ? Utf8FromWide(std::wstring(text, n)) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.' ||
                              message.back() == ' '))
    message.pop_back();
  return message;
}
