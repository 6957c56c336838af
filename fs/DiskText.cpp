#include "fs/DiskText.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace fs {

namespace {

// The Agat's characters for the bytes A0 to FF, sixteen a row.
constexpr std::array<std::string_view, 0x60> kAgatHigh = {
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",  // A0
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",  // B0
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",  // C0
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",  // D0
    "Ю", "А", "Б",  "Ц", "Д", "Е", "Ф", "Г", "Х", "И", "Й", "К", "Л",  "М", "Н", "О",  // E0
    "П", "Я", "Р",  "С", "Т", "У", "Ж", "В", "Ь", "Ы", "З", "Ш", "Э",  "Щ", "Ч", "Ъ",  // F0
};

constexpr uint8_t kBlank = 0xA0;
constexpr uint8_t kFirstHigh = 0xA0;

std::string escaped(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

// DOS's letters for the type bits, from bit 0 up; a type without a bit is T.
constexpr std::string_view kDosTypeLetters = "IABSRAB";

struct ProdosType {
    uint8_t type;
    std::string_view name;
};

// The ProDOS file types whose three letters the catalogs show.
constexpr ProdosType kProdosTypes[] = {
    {0x00, "NON"}, {0x01, "BAD"}, {0x04, "TXT"}, {0x06, "BIN"}, {0x0F, "DIR"}, {0x19, "ADB"},
    {0x1A, "AWP"}, {0x1B, "ASP"}, {0xB3, "S16"}, {0xEF, "PAS"}, {0xF0, "CMD"}, {0xFA, "INT"},
    {0xFB, "IVR"}, {0xFC, "BAS"}, {0xFD, "VAR"}, {0xFE, "REL"}, {0xFF, "SYS"},
};

}  // namespace

std::string dosCharacter(uint8_t byte, Charset charset) {
    if (byte >= kFirstHigh) {
        if (charset == Charset::Agat) return std::string(kAgatHigh[byte - kFirstHigh]);
        // 0xFF is DEL, which no screen shows.
        return byte == 0xFF ? escaped(byte) : std::string(1, static_cast<char>(byte - 0x80));
    }
    if (charset == Charset::Apple && byte < 0x80) {
        // The screen codes of the inverse (00-3F) and flashing (40-7F)
        // characters: @ A-Z [ \ ] ^ _ and then the blank, signs and digits.
        const int glyph = byte & 0x3F;
        return std::string(1, static_cast<char>(glyph < 0x20 ? glyph + 0x40 : glyph));
    }
    // Control codes (80-9F), and the Agat's bytes without the high bit.
    return escaped(byte);
}

std::string dosNameText(std::span<const uint8_t> name, bool deleted, Charset charset) {
    if (deleted && !name.empty()) name = name.first(name.size() - 1);
    while (!name.empty() && name.back() == kBlank) name = name.first(name.size() - 1);
    std::string text;
    for (uint8_t b : name) text += dosCharacter(b, charset);
    return text;
}

std::string fileNameText(const Catalog& catalog, const FileEntry& file, Charset charset) {
    if (catalog.kind == FileSystemKind::Dos33) return dosNameText(file.name, file.deleted, charset);
    std::string text;
    for (uint8_t b : file.name)
        text += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : escaped(b);
    return text;
}

std::string volumeText(const Catalog& catalog) {
    if (catalog.kind == FileSystemKind::Dos33) return std::to_string(catalog.volume);
    std::string text;
    for (uint8_t b : catalog.volumeName)
        text += b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b)) : escaped(b);
    return text;
}

std::string typeText(const Catalog& catalog, const FileEntry& file) {
    if (catalog.kind == FileSystemKind::Dos33) {
        for (int bit = 6; bit >= 0; --bit)
            if (file.type & (1 << bit)) return std::string(1, kDosTypeLetters[bit]);
        return "T";
    }
    for (const ProdosType& t : kProdosTypes)
        if (t.type == file.type) return std::string(t.name);
    char text[8];
    std::snprintf(text, sizeof text, "$%02X", file.type);
    return text;
}

}  // namespace fs
