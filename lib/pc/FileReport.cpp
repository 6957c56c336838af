#include "lib/pc/FileReport.h"

#include <string_view>

#include "lib/pc/Halt.h"

namespace pc {

void printFileError(Console& console, std::string_view fileName, const FileStatus& status) {
    console.text("Ошибка файла \"");
    console.name(fileName);
    console.text("\": код ");
    console.number(status.code);
    if (!status.reason.empty()) {
        console.text(" (");
        console.text(status.reason);
        console.text(")");
    }
    console.newline();
}

void failFile(Console& console, std::string_view fileName, const FileStatus& status) {
    const int code = status.ok() ? dos::kGeneralFailure : status.code;
    printFileError(console, fileName, FileStatus{code, status.reason});
    console.flush();
    throw Halt{code};
}

}  // namespace pc
