/*
 * Windows side of the console functions. It turns on escape processing for standard error,
 * rebuilds the arguments from the wide command line as UTF-8, and sets the console's output code
 * page to UTF-8.
 */
#include "base/platform_console.h"

#include <windows.h>
#include <shellapi.h>

#include "base/wide_text.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// The console API's value for the flag, used when the included headers do not define it.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace kestrune {

bool standardErrorIsTerminal() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  // A redirected standard error has no console mode, so GetConsoleMode fails and the answer is
  // false.
  if (error == INVALID_HANDLE_VALUE || error == nullptr || !GetConsoleMode(error, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  return SetConsoleMode(error, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::vector<std::string> commandLineArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  // argc and argv go unused. CommandLineToArgvW splits the wide command line itself, and its entry
  // 0 is the program's name, which the loop skips by starting at 1.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  // When the split fails, the list comes back empty with no fallback to argv.
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(utf8FromWide(wide[i]));
  LocalFree(wide);
  return arguments;
}

void useUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace kestrune
