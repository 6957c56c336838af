// The console. The programs' texts are written here as UTF-8 literals and
// become code page 866 on the way in, so that everything the console holds,
// and every width the programs count, is CP866 bytes, one byte a character.
// A sink turns those bytes into what the terminal understands.
//
// A text may also carry what CP866 cannot hold: a file name as the user
// typed it ("café日本.dsk", or bytes that are not UTF-8 at all). Such a
// stretch goes to the sink apart, so that a UTF-8 terminal can show it as it
// is, while a CP866 one shows '?' for it, as the console always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void write(const uint8_t* cp866, size_t size) = 0;
    // A stretch of text with no CP866 form, as it came: characters code page
    // 866 has no byte for, or bytes that are not well-formed UTF-8. By
    // default each character, and each broken sequence, is written as one
    // CP866 '?'.
    virtual void writeUnmapped(std::string_view utf8);
    virtual void flush() {}
};

class Console {
public:
    explicit Console(ConsoleSink& sink) : sink_(sink) {}

    // A text of the program, UTF-8 in the source, written in CP866; what
    // CP866 cannot hold goes to the sink's writeUnmapped.
    void text(std::string_view utf8);
    // A file name as the user gave it, shown by the rule of printable(): a
    // control byte in it (an ESC, a carriage return) is written as \xNN and
    // a backslash as \\, so that the name cannot act on the terminal or
    // pass for something it is not. A UTF-8 sink shows the rest by that
    // rule too, a CP866 one as its characters, or '?' as in text().
    void name(std::string_view bytes);
    // One CP866 byte as it is (the bridge's version text, control bytes).
    void byte(uint8_t cp866);
    void newline();
    void line(std::string_view utf8) {
        text(utf8);
        newline();
    }
    // A decimal number without leading blanks or zeros.
    void number(long long value);
    void flush() { sink_.flush(); }

private:
    ConsoleSink& sink_;
};

// Code page 866 <-> Unicode. Bytes below 0x80 are ASCII in both.
char32_t cp866ToUnicode(uint8_t byte);
// The CP866 byte for a code point, or '?' where CP866 has none.
uint8_t unicodeToCp866(char32_t codePoint);
// A UTF-8 text in CP866; what cannot be decoded or has no CP866 form becomes '?'.
std::string utf8ToCp866(std::string_view utf8);
// CP866 bytes as UTF-8.
std::string cp866ToUtf8(std::string_view cp866);

}  // namespace pc
