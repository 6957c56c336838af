// How the programs report a failed file operation: one line that names the
// file, the DOS error number and the system's reason, then the end of the
// program with that number as its exit code.
#pragma once

#include <string_view>

#include "lib/pc/Console.h"
#include "lib/pc/Files.h"

namespace pc {

// Ошибка файла "NAME": код 5 (Permission denied)
// The name is the bytes the user typed, shown as Console::name shows them;
// a status without a reason has no parentheses.
void printFileError(Console& console, std::string_view fileName, const FileStatus& status);

// printFileError, then throws Halt with the status's code. A status that
// claims success still ends the program as a general failure (31), so that
// a failure never exits with 0.
[[noreturn]] void failFile(Console& console, std::string_view fileName, const FileStatus& status);

}  // namespace pc
