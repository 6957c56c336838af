// imgread: reads a whole diskette sector by sector through the bridge's
// sector decoding and stores it as a sector image (35 records of 4096
// bytes, 16 sectors each in DOS logical order, unread sectors as 0xBD).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/epp/Epp.h"
#include "lib/pc/Pc.h"
#include "lib/rwts/Guard.h"
#include "lib/rwts/SectorReader.h"
#include "lib/rwts/SeqTable.h"
#include "src/imgread/SectorImageFile.h"

namespace imgread {

constexpr uint8_t kLastTrack = 34;
// A pass that brings nothing new uses up a try; the ninth ends the track.
constexpr uint8_t kMaxTries = 8;
constexpr int32_t kPassTicks = 5;

class ImgRead {
public:
    explicit ImgRead(pc::Pc& pc);

    // The whole program: start-up probe, then the body. Ends by returning
    // (exit code 0) or by throwing pc::Halt.
    void run(const std::vector<std::string>& args);

private:
    void ProcTrack();
    void ShowTrack();

    pc::Pc& pc_;
    pc::Console& console_;
    epp::Link link_;
    rwts::Guard guard_;
    rwts::SeqTable seq_;
    rwts::SectorReader reader_;
    SectorImageFile image_;

    std::string fn;
    uint8_t tr = 0;
    uint8_t tries = 1;
    uint8_t num_err = 0;
    uint8_t p_num_err = 255;
    std::array<rwts::rStatus, 16> st{};
    tBuf buf{};
    int32_t GlobalCl = 0;
};

}  // namespace imgread
