#include "launch/Launch.h"
#include "src/imgcat/ImgCat.h"

int main(int argc, char** argv) {
    const launch::ProgramInfo info{"imgcat",
                                   imgcat::kUsage.data(),
                                   imgcat::kDescription.data(),
                                   {.bridge = false, .own = {imgcat::kAppleOption}}};
    return launch::main(info, argc, argv, launch::fileBodyOf<imgcat::ImgCat>());
}
