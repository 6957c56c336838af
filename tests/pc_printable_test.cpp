// Bytes from files shown in messages: nothing a terminal would act on gets
// through, and what is plainly text stays readable.
#include <gtest/gtest.h>

#include "lib/pc/Printable.h"

namespace {

TEST(Printable, EscapesWhatATerminalWouldActOn) {
    const struct {
        std::string_view bytes;
        const char* shown;
    } cases[] = {
        {"INFO", "INFO"},
        {"damage-data 1 2", "damage-data 1 2"},
        {"\x1B[2J", "\\x1B[2J"},  // clears the screen
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"\a\b\t\n\r\x7F", "\\x07\\x08\\x09\\x0A\\x0D\\x7F"},
        {"C:\\dir", "C:\\\\dir"},
        // UTF-8 text stays, C1 controls do not: bare, or encoded as UTF-8.
        {"прыжок", "прыжок"},
        {"\x9B"
         "2J",
         "\\x9B2J"},
        {"\xC2\x9B"
         "2J",
         "\\xC2\\x9B2J"},
        {"\xC2\xA0", "\xC2\xA0"},
        // Invisible characters that would hide or reorder what is shown.
        {"\xEF\xBB\xBF"
         "blank",
         "\\xEF\\xBB\\xBFblank"},
        {"a\xE2\x80\xAE"
         "b",
         "a\\xE2\\x80\\xAEb"},
        {"a\xE2\x80\x8B"
         "b",
         "a\\xE2\\x80\\x8Bb"},
        // Broken UTF-8: a lone lead, a lone continuation, an overlong form, a
        // surrogate, a point past U+10FFFF, a sequence cut off at the end.
        {"\xD0 x", "\\xD0 x"},
        {"\x80", "\\x80"},
        {"\xC0\xAF", "\\xC0\\xAF"},
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"\xF0\x9F\x98", "\\xF0\\x9F\\x98"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& c : cases) EXPECT_EQ(pc::printable(c.bytes), c.shown) << c.shown;
}

TEST(Printable, EveryByteComesOutAsPrintableAscii) {
    // Whatever the input, a byte below 0x20 or DEL never reaches the output,
    // and each single byte outside ASCII is either escaped or kept whole.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string shown = pc::printable(one);
        for (char c : shown) {
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << b;
            EXPECT_NE(c, 0x7F) << b;
        }
        if (b >= 0x80) {
            EXPECT_EQ(shown.size(), 4u) << b;  // no lone byte is UTF-8
        }
    }
}

TEST(Printable, DiagnosticLinesKeepTheirTextAndLoseTheTerminalsControls) {
    const struct {
        std::string_view text;
        const char* shown;
    } cases[] = {
        {"cannot save /tmp/образ.woz: No space left", "cannot save /tmp/образ.woz: No space left"},
        {"cannot save a\x1B[2Jb.woz", "cannot save a\\x1B[2Jb.woz"},  // a name's ESC
        {"chunk \\x01 runs past the end", "chunk \\x01 runs past the end"},  // already shown
        {"a\tb", "a\tb"},
        {"a\nb\rc\x7F", "a\\x0Ab\\x0Dc\\x7F"},
        {"\x9B"
         "2J \xC2\x9B"
         "2J \xC2\xA0",
         "\\x9B2J \\xC2\\x9B2J \xC2\xA0"},
        {"\xD0 x", "\\xD0 x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pc::withoutTerminalControls(c.text), c.shown) << c.shown;
}

}  // namespace
