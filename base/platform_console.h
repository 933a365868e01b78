// The console the program runs in and the words it was started with. Each system's calls live in
// platform_console_posix.cpp and platform_console_windows.cpp.
#pragma once

#include <string>
#include <vector>

namespace kestrune {

// True when standard error is a terminal that takes a carriage return and the escape that erases
// to the end of the line: not one that calls itself "dumb"; on Windows this switches the
// console's escape processing on, and a console that refuses it counts as no terminal.
bool standardErrorIsTerminal();

// The program's arguments (without the program's name) as UTF-8. Windows hands main() its
// arguments in the ANSI code page, which loses every Chinese character of a path: they are read
// from the wide command line there.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes the console, where there is one, show the program's UTF-8 output as such (Windows'
// console otherwise reads it in the OEM code page); nothing to do elsewhere.
void useUtf8Console();

}  // namespace kestrune
