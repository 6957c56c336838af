// Where the console's CP866 bytes end up: a terminal or stream that speaks
// UTF-8 or CP866, or a string for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "lib/pc/Console.h"

namespace pc {

enum class ConsoleEncoding {
    Auto,   // as the locale says
    Utf8,   // each byte from 0x80 up becomes its character in UTF-8
    Cp866,  // bytes as they are, for a terminal or file that is CP866 itself
};

// Does a codeset name (nl_langinfo(CODESET), or what a locale name has after
// its dot) mean code page 866? Case, '-' and '_' do not matter: "IBM866",
// "cp866", "IBM-866", "866", "csIBM866".
bool codesetIsCp866(std::string_view codeset);

// Does the locale of the environment (LC_ALL, LC_CTYPE, LANG) use code page
// 866? The program's own locale is left as it was.
bool localeIsCp866();

// Whether output to `fd` may carry colour: it is a terminal, NO_COLOR is not
// set (or is empty), and TERM is not "dumb". `noColor` and `term` are the
// environment's values, or null where a variable is not set.
bool colourWanted(bool terminal, const char* noColor, const char* term);
// The same for the process's own descriptor and environment.
bool colourWanted(int fd);

// The encoding to use; never Auto. Auto is CP866 only under a CP866 locale,
// UTF-8 under every other one: "C" and "POSIX" are what containers, cron and
// a bare ssh session have, in front of terminals that speak UTF-8, where
// CP866 bytes show as junk.
ConsoleEncoding resolveEncoding(ConsoleEncoding requested, bool localeCp866);

// What a terminal in `encoding` (UTF-8 unless Cp866) is sent for a console
// text: the bytes a TerminalSink writes for Console::text(utf8). For a text
// that goes to the terminal by another road (standard error) as the
// console's texts do.
std::string encodeForTerminal(std::string_view utf8, ConsoleEncoding encoding);

class TerminalSink : public ConsoleSink {
public:
    // Auto is resolved here, from the locale.
    explicit TerminalSink(ConsoleEncoding encoding = ConsoleEncoding::Auto,
                          std::FILE* out = stdout);
    ~TerminalSink() override;
    TerminalSink(const TerminalSink&) = delete;
    TerminalSink& operator=(const TerminalSink&) = delete;

    void write(const uint8_t* cp866, size_t size) override;
    // In UTF-8, well-formed text passes as it is, and what a terminal could
    // take as an order or would not show (bytes that are not UTF-8, C1
    // controls, invisible format characters) is written as \xNN, as in every
    // message that shows bytes from outside. In CP866, '?' as ever.
    void writeUnmapped(std::string_view utf8) override;
    void flush() override;

    ConsoleEncoding encoding() const { return encoding_; }

private:
    std::FILE* out_;
    ConsoleEncoding encoding_;
    bool terminal_;  // a person is watching: show each line when it ends
};

// Collects the bytes, so that a test sees exactly what a program printed.
class CaptureSink : public ConsoleSink {
public:
    void write(const uint8_t* cp866, size_t size) override {
        bytes_.append(reinterpret_cast<const char*>(cp866), size);
    }
    void flush() override { ++flushes_; }

    // The CP866 bytes as written.
    const std::string& bytes() const { return bytes_; }
    // The same text in UTF-8, to compare with the literals of a test.
    std::string utf8() const { return cp866ToUtf8(bytes_); }
    int flushes() const { return flushes_; }
    void clear() { bytes_.clear(); }

private:
    std::string bytes_;
    int flushes_ = 0;
};

}  // namespace pc
