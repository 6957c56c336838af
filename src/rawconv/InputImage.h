// The capture image rawconv converts: opened, checked and read through its
// table, then closed again before anything is written. A file that is not a
// capture image, or ends before its table does, ends the program.
#pragma once

#include <string>

#include "formats/CaptureImage.h"
#include "lib/pc/Console.h"
#include "lib/pc/Files.h"

namespace rawconv {

// The file is not a capture image (trackraw's code for the same finding).
inline constexpr int kExitNotCaptureImage = 142;

// Reads the file `name`. Ends the program (pc::Halt) with the file-error
// convention's number when the file cannot be opened, read or closed, with
// 100 when it ends before its table, and with kExitNotCaptureImage when its
// signature is not the capture image's; each with a message that names the
// file.
formats::CaptureFile readInputImage(pc::FileSystem& files, pc::Console& console,
                                    const std::string& name);

}  // namespace rawconv
