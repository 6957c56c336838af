// What the two halves of the image layer share: the simulator's loader and
// saver (ImageFiles.cpp) and the programs' reader (ImageFilesRead.cpp).
#pragma once

#include <string>

#include "formats/CaptureImage.h"
#include "lib/pc/Files.h"

namespace formats {

// Reads a capture image through its table, block by block, so that only
// the listed captures are held however large the file is. NotCaptureImage
// when the file does not begin as one, or when its beginning cannot be read
// (the reader of the other types then reports the file); ReadFailed with
// `status` saying why when a later read fails.
CaptureFileStatus readCaptureImage(pc::File& file, CaptureFile& capture, pc::FileStatus& status);

// What is wrong with a capture image that readCaptureFile did not take.
std::string captureFileProblem(CaptureFileStatus status);

}  // namespace formats
