// The texts of a catalog as a person reads them: the names in the
// character set of the machine that wrote them, and the type of each file
// as its system's catalog shows it. Names are given as UTF-8; a byte that
// is no character of the set is shown as \xNN, so nothing of a name is
// lost or can act on a terminal.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fs/Catalog.h"

namespace fs {

enum class Charset : uint8_t {
    // The Agat's: the high-bit bytes A0-BF punctuation and digits as in
    // ASCII, C0-DF Latin capitals, E0-FF Cyrillic capitals.
    Agat,
    // The Apple II's: A0-FF ASCII (lower case from E0 on), the bytes without
    // the high bit the inverse and flashing letters and signs of its screen.
    Apple,
};

// One byte of a DOS name as text.
std::string dosCharacter(uint8_t byte, Charset charset);

// A DOS name's bytes as text, without the blanks that pad it; a deleted
// entry's last byte, which holds its list's track, is not part of it.
std::string dosNameText(std::span<const uint8_t> name, bool deleted, Charset charset);

// A file's name as its catalog shows it: a DOS name in `charset`, a ProDOS
// path as the ASCII it is.
std::string fileNameText(const Catalog& catalog, const FileEntry& file, Charset charset);

// The volume: "254" for DOS, the ProDOS volume's name.
std::string volumeText(const Catalog& catalog);

// The type as the system's catalog shows it: DOS's letter (T I A B S R A B),
// ProDOS's three letters (TXT, BIN, DIR, ...) or $NN.
std::string typeText(const Catalog& catalog, const FileEntry& file);

}  // namespace fs
