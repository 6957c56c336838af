#include "lib/pc/TerminalSink.h"

#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "lib/pc/Printable.h"

namespace pc {

namespace {

// The name folded for comparison: lower case, without '-' and '_'.
std::string foldedCodeset(std::string_view codeset) {
    std::string folded;
    for (const char c : codeset) {
        if (c == '-' || c == '_') continue;
        folded += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return folded;
}

// The locale name the C library would take from the environment.
std::string_view environmentLocale() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return {};
}

// The bytes a terminal in `encoding` gets for CP866 bytes of the console,
// and for a stretch that CP866 cannot hold.
std::string encodedBytes(std::string_view cp866, ConsoleEncoding encoding) {
    return encoding == ConsoleEncoding::Utf8 ? cp866ToUtf8(cp866) : std::string(cp866);
}
std::string encodedUnmapped(std::string_view utf8, ConsoleEncoding encoding) {
    // In CP866, one '?' for each character, as every sink writes them.
    return encoding == ConsoleEncoding::Utf8 ? printable(utf8) : utf8ToCp866(utf8);
}

// Collects what a terminal would be sent.
class EncodingSink : public ConsoleSink {
public:
    explicit EncodingSink(ConsoleEncoding encoding) : encoding_(encoding) {}
    void write(const uint8_t* cp866, size_t size) override {
        out += encodedBytes({reinterpret_cast<const char*>(cp866), size}, encoding_);
    }
    void writeUnmapped(std::string_view utf8) override { out += encodedUnmapped(utf8, encoding_); }

    std::string out;

private:
    ConsoleEncoding encoding_;
};

}  // namespace

std::string encodeForTerminal(std::string_view utf8, ConsoleEncoding encoding) {
    EncodingSink sink(encoding == ConsoleEncoding::Cp866 ? encoding : ConsoleEncoding::Utf8);
    Console(sink).text(utf8);
    return std::move(sink.out);
}

bool codesetIsCp866(std::string_view codeset) {
    const std::string folded = foldedCodeset(codeset);
    return folded == "ibm866" || folded == "cp866" || folded == "866" || folded == "csibm866";
}

bool colourWanted(bool terminal, const char* noColor, const char* term) {
    const bool noColorSet = noColor != nullptr && *noColor != '\0';
    return terminal && !noColorSet && !(term != nullptr && std::string_view(term) == "dumb");
}

bool colourWanted(int fd) {
    return colourWanted(isatty(fd) == 1, std::getenv("NO_COLOR"), std::getenv("TERM"));
}

bool localeIsCp866() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    if (std::setlocale(LC_CTYPE, "") == nullptr) {
        // The environment names a locale that is not installed. Its name
        // still tells what the terminal was set up for: "ru_RU.CP866@x".
        const std::string_view name = environmentLocale();
        const size_t dot = name.find('.');
        if (dot == std::string_view::npos) return false;
        return codesetIsCp866(name.substr(dot + 1, name.find('@', dot) - dot - 1));
    }
    const bool cp866 = codesetIsCp866(nl_langinfo(CODESET));
    std::setlocale(LC_CTYPE, previous.c_str());
    return cp866;
}

ConsoleEncoding resolveEncoding(ConsoleEncoding requested, bool localeCp866) {
    if (requested != ConsoleEncoding::Auto) return requested;
    return localeCp866 ? ConsoleEncoding::Cp866 : ConsoleEncoding::Utf8;
}

TerminalSink::TerminalSink(ConsoleEncoding encoding, std::FILE* out)
    : out_(out),
      encoding_(encoding == ConsoleEncoding::Auto ? resolveEncoding(encoding, localeIsCp866())
                                                  : encoding),
      terminal_(fileno(out) >= 0 && isatty(fileno(out)) == 1) {}

TerminalSink::~TerminalSink() {
    flush();
}

void TerminalSink::write(const uint8_t* cp866, size_t size) {
    if (size == 0) return;
    const std::string_view bytes(reinterpret_cast<const char*>(cp866), size);
    const std::string shown = encodedBytes(bytes, encoding_);
    std::fwrite(shown.data(), 1, shown.size(), out_);
    // A carriage return too: a progress line rewritten in place should show.
    if (terminal_ && bytes.find_first_of("\n\r") != std::string_view::npos) std::fflush(out_);
}

void TerminalSink::writeUnmapped(std::string_view utf8) {
    const std::string shown = encodedUnmapped(utf8, encoding_);
    std::fwrite(shown.data(), 1, shown.size(), out_);
}

void TerminalSink::flush() {
    std::fflush(out_);
}

}  // namespace pc
