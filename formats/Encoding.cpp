#include "formats/Encoding.h"

namespace formats {

bool decodeField(Encoding e, std::span<const uint8_t> diskBytes, std::span<uint8_t, 256> out) {
    if (static_cast<int>(diskBytes.size()) != traitsOf(e).fieldBytes) return false;
    if (e == Encoding::FiveAndThree)
        return decodeFiveAndThreeField(diskBytes.first<kFiveAndThreeFieldBytes>(), out);
    return decodeDataField(diskBytes.first<kDataFieldBytes>(), out);
}

bool fieldIntact(Encoding e, std::span<const uint8_t> diskBytes) {
    if (static_cast<int>(diskBytes.size()) != traitsOf(e).fieldBytes) return false;
    if (e == Encoding::FiveAndThree)
        return fiveAndThreeFieldIntact(diskBytes.first<kFiveAndThreeFieldBytes>());
    return dataFieldIntact(diskBytes.first<kDataFieldBytes>());
}

}  // namespace formats
