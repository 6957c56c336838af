// Runs a whole program in-process on the simulated bridge, as a user would
// from the command line, and keeps what the user would see: the console
// bytes (CP866), the exit code, the files in a scratch folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launch/Launch.h"
#include "lib/pc/FaultyFiles.h"
#include "lib/pc/PosixFiles.h"
#include "lib/pc/TerminalSink.h"
#include "src/rawconv/CommandLine.h"

namespace test {

struct RunResult {
    int code = -1;
    std::string console;  // CP866
    std::string diagnostics;
};

// A scratch folder, removed afterwards.
class Scratch {
public:
    Scratch() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = std::filesystem::temp_directory_path() /
               ("lork_" + name + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    ~Scratch() { std::filesystem::remove_all(dir_); }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(path(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void writeText(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::vector<uint8_t> read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }

private:
    std::filesystem::path dir_;
};

using launch::bodyOf;

// `args` as on the command line after the program's name.
template <typename Body>
RunResult runProgram(const launch::ProgramInfo& info, const Body& body,
                     const std::vector<std::string>& args, pc::FileSystem* files = nullptr) {
    std::vector<std::string> argv = {info.name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto options = launch::parseOptions(argv, error);
    EXPECT_TRUE(options) << error;
    RunResult result;
    if (!options) return result;
    pc::CaptureSink sink;
    pc::PosixFileSystem posix;
    std::ostringstream err;
    result.code = launch::run(info, *options, body, sink, files ? *files : posix, err);
    result.console = sink.bytes();
    result.diagnostics = err.str();
    return result;
}

// The same for a program that needs no bridge (imgcat), its console on
// `sink`: an option it does not take ends the run with 64 before it starts,
// as its main() would.
inline RunResult runFileProgram(const launch::ProgramInfo& info, const launch::FileBody& body,
                                const std::vector<std::string>& args, pc::ConsoleSink& sink) {
    std::vector<std::string> argv = {info.name};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto options = launch::parseOptions(argv, error, info.options);
    RunResult result;
    if (!options) {
        result.code = launch::kExitBadOptions;
        result.diagnostics = error;
        return result;
    }
    pc::PosixFileSystem files;
    std::ostringstream err;
    result.code = launch::run(info, *options, body, sink, files, err);
    result.diagnostics = err.str();
    return result;
}

inline RunResult runFileProgram(const launch::ProgramInfo& info, const launch::FileBody& body,
                                const std::vector<std::string>& args) {
    pc::CaptureSink sink;
    RunResult result = runFileProgram(info, body, args, sink);
    result.console = sink.bytes();
    return result;
}

// rawconv, which needs no bridge, with `args` as on its command line.
inline RunResult runRawConv(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"rawconv"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string error;
    const auto line = rawconv::parseCommandLine(argv, error);
    EXPECT_TRUE(line) << error;
    RunResult result;
    if (!line) return result;
    pc::CaptureSink sink;
    pc::PosixFileSystem posix;
    std::ostringstream err;
    result.code = rawconv::runRawConv(*line, sink, posix, err);
    result.console = sink.bytes();
    result.diagnostics = err.str();
    return result;
}

// The lines of a console text, without their line breaks; a last line
// without one counts too.
inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    if (start < text.size()) out.push_back(text.substr(start));
    return out;
}

inline std::string cp866(std::string_view utf8) {
    return pc::utf8ToCp866(utf8);
}

// A sector image of `records` tracks with content no two sectors share.
inline std::vector<uint8_t> patternImage(uint32_t seed, size_t records = 35) {
    std::vector<uint8_t> image(records * 4096);
    uint32_t x = seed;
    for (auto& b : image) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return image;
}

}  // namespace test
