// Code page 866, the console and its sinks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <locale.h>
#include <unistd.h>

#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/pc/Console.h"
#include "lib/pc/Printable.h"
#include "lib/pc/TerminalSink.h"

namespace pc {
namespace {

std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

// ---- The table ----------------------------------------------------------

struct TablePoint {
    uint8_t byte;
    char32_t codePoint;
};

// The ends of each block and the irregular last row, where a slip in the
// table would show.
constexpr TablePoint kTablePoints[] = {
    {0x00, 0x0000}, {0x0A, 0x000A}, {0x0D, 0x000D}, {0x41, 0x0041}, {0x7F, 0x007F}, {0x80, 0x0410},
    {0x85, 0x0415}, {0x9F, 0x042F}, {0xA0, 0x0430}, {0xAF, 0x043F}, {0xB0, 0x2591}, {0xB3, 0x2502},
    {0xBA, 0x2551}, {0xBF, 0x2510}, {0xC0, 0x2514}, {0xC4, 0x2500}, {0xC5, 0x253C}, {0xC9, 0x2554},
    {0xCD, 0x2550}, {0xD9, 0x2518}, {0xDA, 0x250C}, {0xDB, 0x2588}, {0xDF, 0x2580}, {0xE0, 0x0440},
    {0xEF, 0x044F}, {0xF0, 0x0401}, {0xF1, 0x0451}, {0xF2, 0x0404}, {0xF3, 0x0454}, {0xF4, 0x0407},
    {0xF5, 0x0457}, {0xF6, 0x040E}, {0xF7, 0x045E}, {0xF8, 0x00B0}, {0xF9, 0x2219}, {0xFA, 0x00B7},
    {0xFB, 0x221A}, {0xFC, 0x2116}, {0xFD, 0x00A4}, {0xFE, 0x25A0}, {0xFF, 0x00A0},
};

TEST(Cp866Table, KnownPointsBothWays) {
    for (const TablePoint& point : kTablePoints) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{point.byte});
        EXPECT_EQ(cp866ToUnicode(point.byte), point.codePoint);
        EXPECT_EQ(unicodeToCp866(point.codePoint), point.byte);
    }
}

TEST(Cp866Table, EveryByteHasItsOwnCharacter) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        const char32_t codePoint = cp866ToUnicode(static_cast<uint8_t>(b));
        EXPECT_TRUE(seen.insert(codePoint).second) << "byte " << b;
        EXPECT_EQ(unicodeToCp866(codePoint), b);
    }
}

// The whole table against the C library's own IBM866, where it is installed.
TEST(Cp866Table, AgreesWithIconv) {
    iconv_t converter = iconv_open("UTF-8", "IBM866");
    if (converter == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no IBM866 in iconv";
    std::string in = allBytes();
    std::string out(1024, '\0');
    char* inPointer = in.data();
    char* outPointer = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    const size_t result = iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    iconv_close(converter);
    ASSERT_NE(result, static_cast<size_t>(-1));
    out.resize(out.size() - outLeft);
    EXPECT_EQ(cp866ToUtf8(allBytes()), out);
}

TEST(Cp866Table, CharactersOutsideTheCodePageBecomeQuestionMarks) {
    for (const char32_t codePoint :
         {char32_t{0x80}, char32_t{0xA9}, char32_t{0xE9}, char32_t{0x0400}, char32_t{0x0490},
          char32_t{0x20AC}, char32_t{0x2501}, char32_t{0x1F600}, char32_t{0x110000}}) {
        EXPECT_EQ(unicodeToCp866(codePoint), '?') << std::hex << uint32_t{codePoint};
    }
}

// ---- UTF-8 <-> CP866 ----------------------------------------------------

TEST(Cp866Text, AllBytesSurviveTheWayThroughUtf8) {
    EXPECT_EQ(utf8ToCp866(cp866ToUtf8(allBytes())), allBytes());
}

TEST(Cp866Text, PangramInBothCases) {
    const std::string lower = "Съешь же ещё этих мягких французских булок, да выпей чаю";
    const std::string upper = "СЪЕШЬ ЖЕ ЕЩЁ ЭТИХ МЯГКИХ ФРАНЦУЗСКИХ БУЛОК, ДА ВЫПЕЙ ЧАЮ";
    const std::string lowerBytes =
        "\x91\xEA\xA5\xE8\xEC\x20\xA6\xA5\x20\xA5\xE9\xF1\x20\xED\xE2\xA8\xE5\x20\xAC\xEF\xA3\xAA"
        "\xA8\xE5\x20\xE4\xE0\xA0\xAD\xE6\xE3\xA7\xE1\xAA\xA8\xE5\x20\xA1\xE3\xAB\xAE\xAA\x2C\x20"
        "\xA4\xA0\x20\xA2\xEB\xAF\xA5\xA9\x20\xE7\xA0\xEE";
    const std::string upperBytes =
        "\x91\x9A\x85\x98\x9C\x20\x86\x85\x20\x85\x99\xF0\x20\x9D\x92\x88\x95\x20\x8C\x9F\x83\x8A"
        "\x88\x95\x20\x94\x90\x80\x8D\x96\x93\x87\x91\x8A\x88\x95\x20\x81\x93\x8B\x8E\x8A\x2C\x20"
        "\x84\x80\x20\x82\x9B\x8F\x85\x89\x20\x97\x80\x9E";
    EXPECT_EQ(utf8ToCp866(lower), lowerBytes);
    EXPECT_EQ(utf8ToCp866(upper), upperBytes);
    EXPECT_EQ(cp866ToUtf8(lowerBytes), lower);
    EXPECT_EQ(cp866ToUtf8(upperBytes), upper);
}

struct Utf8Case {
    const char* name;
    std::string_view utf8;
    std::string_view cp866;
};

const Utf8Case kUtf8Cases[] = {
    {"ascii and controls", std::string_view("a\x7f\r\n\t\0z", 7),
     std::string_view("a\x7f\r\n\t\0z", 7)},
    {"numero sign", "№ 5", "\xFC 5"},
    {"box drawing", "╔═╗", "\xC9\xCD\xBB"},
    {"euro has no byte", "5 €", "5 ?"},
    {"emoji has no byte", "\xF0\x9F\x98\x80!", "?!"},
    {"lone continuation",
     "\x80"
     "a",
     "?a"},
    {"lead without continuation",
     "\xD0"
     "a",
     "?a"},
    {"truncated at the end", "я\xD1", "\xEF?"},
    {"three-byte truncated",
     "\xE2\x95"
     "a",
     "?a"},
    {"overlong slash", "\xC0\xAF", "??"},
    {"overlong three-byte", "\xE0\x80\xAF", "???"},
    {"surrogate", "\xED\xA0\x80", "???"},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
    {"bytes never in UTF-8", "\xFE\xFF", "??"},
    {"good text after a bad byte", "\xFFПривет", "?\x8F\xE0\xA8\xA2\xA5\xE2"},
};

TEST(Cp866Text, Utf8Cases) {
    for (const Utf8Case& c : kUtf8Cases) {
        EXPECT_EQ(utf8ToCp866(c.utf8), c.cp866) << c.name;
    }
}

// ---- Console ------------------------------------------------------------

TEST(Console, TextBytesAndLinesReachTheSinkAsCp866) {
    CaptureSink sink;
    Console console(sink);
    console.text("Дорожка ");
    console.byte(0xFC);  // № from the bridge, raw
    console.byte(127);
    console.byte(13);
    console.byte(0);
    console.newline();
    console.line("ok");
    EXPECT_EQ(sink.bytes(), std::string("\x84\xAE\xE0\xAE\xA6\xAA\xA0\x20\xFC\x7F\r\0\nok\n", 16));
}

// A sink that keeps each call apart: "w:" CP866 bytes, "u:" an unmapped stretch.
class CallSink : public ConsoleSink {
public:
    void write(const uint8_t* cp866, size_t size) override {
        calls.push_back("w:" + std::string(reinterpret_cast<const char*>(cp866), size));
    }
    void writeUnmapped(std::string_view utf8) override {
        calls.push_back("u:" + std::string(utf8));
    }
    std::vector<std::string> calls;
};

TEST(Console, WhatCp866CannotHoldGoesToTheSinkApart) {
    const struct {
        std::string_view text;
        std::vector<std::string> calls;
    } cases[] = {
        {"café日本.dsk", {"w:caf", "u:é日本", "w:.dsk"}},
        {"\xFFПри", {"u:\xFF", "w:\x8F\xE0\xA8"}},
        {"a\xE2\x95"
         "b€",
         {"w:a", "u:\xE2\x95", "w:b", "u:€"}},
        {"a?b", {"w:a?b"}},  // a question mark of its own is CP866
        {"😀", {"u:😀"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        CallSink sink;
        Console console(sink);
        console.text(c.text);
        EXPECT_EQ(sink.calls, c.calls) << c.text;
    }
}

// A sink that writes CP866 sees what it always saw: one '?' for each
// character or broken sequence, as utf8ToCp866 makes of the whole text.
TEST(Console, ACp866SinkShowsQuestionMarksForWhatItCannotHold) {
    for (const Utf8Case& c : kUtf8Cases) {
        CaptureSink sink;
        Console console(sink);
        console.text(c.utf8);
        EXPECT_EQ(sink.bytes(), c.cp866) << c.name;
    }
    CaptureSink sink;
    Console console(sink);
    console.text("café日本.dsk");
    EXPECT_EQ(sink.bytes(), "caf???.dsk");
}

TEST(Console, Numbers) {
    struct Case {
        long long value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {7, "7"},
        {10, "10"},
        {-1, "-1"},
        {-80, "-80"},
        {1234567890123, "1234567890123"},
        {LLONG_MAX, "9223372036854775807"},
        {LLONG_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        CaptureSink sink;
        Console console(sink);
        console.number(c.value);
        EXPECT_EQ(sink.bytes(), c.text);
    }
}

TEST(Console, FlushReachesTheSink) {
    CaptureSink sink;
    Console console(sink);
    console.flush();
    EXPECT_EQ(sink.flushes(), 1);
}

// ---- Terminal sink ------------------------------------------------------

// What a TerminalSink writes to a stream for what `say` tells its console,
// collected after the sink is gone.
std::string terminalWritten(ConsoleEncoding encoding, const std::function<void(Console&)>& say) {
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* stream = open_memstream(&buffer, &size);
    if (stream == nullptr) return "<no stream>";
    {
        TerminalSink sink(encoding, stream);
        Console console(sink);
        say(console);
    }
    std::fclose(stream);
    std::string out(buffer, size);
    std::free(buffer);
    return out;
}

// What a TerminalSink writes for CP866 bytes given to the console one by one.
std::string terminalOutput(ConsoleEncoding encoding, const std::string& cp866) {
    return terminalWritten(encoding, [&](Console& console) {
        for (const char c : cp866) console.byte(static_cast<uint8_t>(c));
    });
}

// What a TerminalSink writes for one text of the console.
std::string terminalText(ConsoleEncoding encoding, std::string_view utf8) {
    return terminalWritten(encoding, [&](Console& console) { console.text(utf8); });
}

// A file name as the user gave it: in UTF-8 well-formed text passes as it
// is, and what would not show or could act on the terminal is \xNN; in
// CP866 what the code page lacks is '?'.
TEST(TerminalSink, FileNamesInEitherEncoding) {
    const struct {
        const char* what;
        std::string_view text;
        std::string_view utf8;
        std::string_view cp866;
    } cases[] = {
        {"accents and CJK", "café日本.dsk", "café日本.dsk", "caf???.dsk"},
        {"Cyrillic", "диск.dsk", "диск.dsk", "\xA4\xA8\xE1\xAA.dsk"},
        {"emoji", "😀.woz", "😀.woz", "?.woz"},
        {"a byte that is not UTF-8", "disk\xFF.dsk", "disk\\xFF.dsk", "disk?.dsk"},
        {"a sequence cut short",
         "a\xE2\x95"
         "b",
         "a\\xE2\\x95b", "a?b"},
        {"Latin-1 bytes", "caf\xE9.dsk", "caf\\xE9.dsk", "caf?.dsk"},
        {"a C1 control (CSI)",
         "a\xC2\x9B"
         "2J",
         "a\\xC2\\x9B2J", "a?2J"},
        {"a zero-width space", "a\u200Bb", "a\\xE2\\x80\\x8Bb", "a?b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminalText(ConsoleEncoding::Utf8, c.text), c.utf8) << c.what;
        EXPECT_EQ(terminalText(ConsoleEncoding::Cp866, c.text), c.cp866) << c.what;
        // A text that reaches the terminal by another road gets the same.
        EXPECT_EQ(encodeForTerminal(c.text, ConsoleEncoding::Utf8), c.utf8) << c.what;
        EXPECT_EQ(encodeForTerminal(c.text, ConsoleEncoding::Cp866), c.cp866) << c.what;
    }
}

// A name through Console::name reaches a UTF-8 terminal exactly as
// printable() shows it; a CP866 one gets the same codes for the bytes below
// 0x80 and, as in any text, its own characters or '?' for the rest.
TEST(TerminalSink, NamesShowControlBytesByTheirCodes) {
    const struct {
        const char* what;
        std::string_view name;
        std::string_view cp866;
    } cases[] = {
        {"plain", "disk 1.dsk", "disk 1.dsk"},
        {"ESC, as a terminal order", "a\x1B[2Jb", "a\\x1B[2Jb"},
        {"carriage return, NUL, DEL, tab", std::string_view("a\r\0\x7F\tb", 6),
         "a\\x0D\\x00\\x7F\\x09b"},
        {"a backslash is doubled", "a\\x1B", "a\\\\x1B"},
        {"Cyrillic beside a control", "диск\x1B", "\xA4\xA8\xE1\xAA\\x1B"},
        {"what CP866 lacks", "café日本\x07.dsk", "caf???\\x07.dsk"},
        {"a byte that is not UTF-8, before ESC", "\xFF\x1B", "?\\x1B"},
        {"a cut sequence before ESC", "\xE2\x95\x1B", "?\\x1B"},
        {"a C1 control", "a\xC2\x9B", "a?"},
    };
    for (const auto& c : cases) {
        for (const ConsoleEncoding encoding : {ConsoleEncoding::Utf8, ConsoleEncoding::Cp866}) {
            const std::string out =
                terminalWritten(encoding, [&](Console& console) { console.name(c.name); });
            EXPECT_EQ(out, encoding == ConsoleEncoding::Utf8 ? printable(c.name) : c.cp866)
                << c.what;
        }
    }
}

TEST(TerminalSink, Cp866ModeWritesEveryByteAsItIs) {
    EXPECT_EQ(terminalOutput(ConsoleEncoding::Cp866, allBytes()), allBytes());
}

TEST(TerminalSink, Utf8ModeConvertsTheUpperHalfOnly) {
    const std::string lowerHalf = allBytes().substr(0, 128);
    EXPECT_EQ(terminalOutput(ConsoleEncoding::Utf8, lowerHalf), lowerHalf);
    EXPECT_EQ(terminalOutput(ConsoleEncoding::Utf8, "\x7F\r\n\x8F\xE0\xA8\x20\xFC\xFF"),
              "\x7F\r\nПри №\u00A0");
}

TEST(TerminalSink, ControlBytesPassInBothModes) {
    for (const ConsoleEncoding encoding : {ConsoleEncoding::Utf8, ConsoleEncoding::Cp866}) {
        EXPECT_EQ(terminalOutput(encoding, std::string("\x7F\r\n\0\x1B", 5)),
                  std::string("\x7F\r\n\0\x1B", 5));
    }
}

// Whatever has reached the read end of a pipe so far.
std::string drain(int fd) {
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(got));
    return out;
}

TEST(TerminalSink, FlushAndTheEndDeliverTheBytes) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
    std::FILE* stream = fdopen(ends[1], "w");
    ASSERT_NE(stream, nullptr);
    {
        TerminalSink sink(ConsoleEncoding::Utf8, stream);
        Console console(sink);
        console.text("Да");
        console.flush();
        EXPECT_EQ(drain(ends[0]), "Да");
        console.line("!");
        console.text("ok");
    }
    EXPECT_EQ(drain(ends[0]), "!\nok");
    std::fclose(stream);
    close(ends[0]);
}

TEST(TerminalSink, KeepsTheEncodingAskedFor) {
    EXPECT_EQ(TerminalSink(ConsoleEncoding::Utf8, stdout).encoding(), ConsoleEncoding::Utf8);
    EXPECT_EQ(TerminalSink(ConsoleEncoding::Cp866, stdout).encoding(), ConsoleEncoding::Cp866);
    EXPECT_NE(TerminalSink(ConsoleEncoding::Auto, stdout).encoding(), ConsoleEncoding::Auto);
}

// ---- Choosing the encoding ----------------------------------------------

TEST(ConsoleEncoding, Resolution) {
    struct Case {
        ConsoleEncoding requested;
        bool localeCp866;
        ConsoleEncoding expected;
    };
    const Case cases[] = {
        {ConsoleEncoding::Auto, true, ConsoleEncoding::Cp866},
        {ConsoleEncoding::Auto, false, ConsoleEncoding::Utf8},
        {ConsoleEncoding::Utf8, true, ConsoleEncoding::Utf8},
        {ConsoleEncoding::Utf8, false, ConsoleEncoding::Utf8},
        {ConsoleEncoding::Cp866, true, ConsoleEncoding::Cp866},
        {ConsoleEncoding::Cp866, false, ConsoleEncoding::Cp866},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolveEncoding(c.requested, c.localeCp866), c.expected)
            << static_cast<int>(c.requested) << " " << c.localeCp866;
    }
}

TEST(ConsoleEncoding, CodesetNames) {
    struct Case {
        const char* codeset;
        bool cp866;
    };
    const Case cases[] = {
        {"IBM866", true},      {"ibm866", true},   {"CP866", true},
        {"cp866", true},       {"IBM-866", true},  {"CP_866", true},
        {"866", true},         {"csIBM866", true}, {"IBM866NAV", false},
        {"CP8660", false},     {"CP1251", false},  {"KOI8-R", false},
        {"ISO-8859-5", false}, {"UTF-8", false},   {"ANSI_X3.4-1968", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(codesetIsCp866(c.codeset), c.cp866) << c.codeset;
}

// Sets LC_ALL for one test and puts the old value back.
class ScopedLocaleEnvironment {
public:
    explicit ScopedLocaleEnvironment(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) old_ = old;
        setenv("LC_ALL", value, 1);
    }
    ~ScopedLocaleEnvironment() {
        if (old_) {
            setenv("LC_ALL", old_->c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }

private:
    std::optional<std::string> old_;
};

bool localeInstalled(const char* name) {
    const locale_t probe = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0));
    if (probe == static_cast<locale_t>(0)) return false;
    freelocale(probe);
    return true;
}

TEST(ConsoleEncoding, LocaleFromTheEnvironment) {
    struct Case {
        const char* lcAll;
        bool cp866;
    };
    // The xx_NOWHERE ones are not installed anywhere; their names still say
    // what the terminal was set up for.
    const Case cases[] = {
        {"C", false},
        {"POSIX", false},
        {"C.UTF-8", false},
        {"xx_NOWHERE.IBM866", true},
        {"xx_NOWHERE.cp866@euro", true},
        {"xx_NOWHERE.UTF-8", false},
        {"xx_NOWHERE.KOI8-R", false},
        {"xx_NOWHERE", false},
    };
    for (const Case& c : cases) {
        if (std::string_view(c.lcAll) == "C.UTF-8" && !localeInstalled("C.UTF-8")) continue;
        ScopedLocaleEnvironment environment(c.lcAll);
        EXPECT_EQ(localeIsCp866(), c.cp866) << c.lcAll;
    }
}

TEST(ConsoleEncoding, LocaleOfTheProgramIsLeftAsItWas) {
    if (!localeInstalled("C.UTF-8")) GTEST_SKIP() << "C.UTF-8 is not installed";
    // The program runs in "C"; the environment asks for something else,
    // which the look takes up for a moment.
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    std::setlocale(LC_CTYPE, "C");
    ScopedLocaleEnvironment environment("C.UTF-8");
    EXPECT_FALSE(localeIsCp866());
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    std::setlocale(LC_CTYPE, saved.c_str());
}

}  // namespace
}  // namespace pc

namespace {

// Colour only on a terminal, and never where the user turned it off.
TEST(ConsoleColour, OnlyOnATerminalThatWantsIt) {
    struct Case {
        bool terminal;
        const char* noColor;
        const char* term;
        bool wanted;
    };
    const Case cases[] = {
        {true, nullptr, "xterm-256color", true}, {true, "", "xterm", true},
        {true, "1", "xterm", false},             {true, nullptr, "dumb", false},
        {true, nullptr, nullptr, true},          {false, nullptr, "xterm", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pc::colourWanted(c.terminal, c.noColor, c.term), c.wanted)
            << c.terminal << " " << (c.noColor ? c.noColor : "(unset)") << " "
            << (c.term ? c.term : "(unset)");
}

}  // namespace
