// The manual pages that cmake --install puts beside the programs: one for
// each, naming every option the program's --help lists, and no other.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "launch/Options.h"
#include "src/imgcat/ImgCat.h"
#include "src/rawconv/CommandLine.h"

namespace {

std::string page(const std::string& program) {
    std::ifstream in(std::string(LORK_MAN_PAGES) + "/" + program + ".1");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The long options a text names, with the value for those whose value is a
// word of their own (--bridge=sim:blank), without it for a placeholder
// (--sim-save=FILE gives --sim-save). A bare "--" is not one.
std::set<std::string> longOptions(const std::string& text) {
    static const std::regex option("--[a-z][a-z0-9-]*(=[a-z][a-z:]*[a-z])?");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The page's text with troff's escaped hyphens and font changes taken out,
// so that "\-\-sim\-save=\fIFILE" reads "--sim-save=FILE".
std::string plainText(std::string troff) {
    troff = std::regex_replace(troff, std::regex(R"(\\-)"), "-");
    troff = std::regex_replace(troff, std::regex(R"(\\f[BIR])"), "");
    return troff;
}

// The section under `heading`, up to the next one.
std::string section(const std::string& troff, const std::string& heading) {
    const size_t start = troff.find(".SH " + heading + "\n");
    if (start == std::string::npos) return "";
    return troff.substr(start, troff.find("\n.SH ", start + 1) - start);
}

TEST(ManPages, EveryBridgeProgramsPageNamesTheOptionsOfItsHelp) {
    const std::set<std::string> help = longOptions(launch::helpText("p", "", ""));
    ASSERT_TRUE(help.count("--bridge=sim:blank")) << "the help text lost its shape";
    const struct {
        const char* program;
        const char* title;
    } pages[] = {
        {"imgread", ".TH IMGREAD 1 "},   {"imgreadx", ".TH IMGREADX 1 "},
        {"imgwrite", ".TH IMGWRITE 1 "}, {"imgverify", ".TH IMGVERIFY 1 "},
        {"trackraw", ".TH TRACKRAW 1 "},
    };
    for (const auto& p : pages) {
        const std::string text = page(p.program);
        ASSERT_TRUE(text.starts_with(p.title)) << p.program;
        EXPECT_EQ(longOptions(plainText(section(text, "PLATFORM OPTIONS"))), help) << p.program;
    }
}

TEST(ManPages, RawconvsPageNamesTheOptionsOfItsHelp) {
    const std::string text = page("rawconv");
    ASSERT_TRUE(text.starts_with(".TH RAWCONV 1 "));
    EXPECT_EQ(longOptions(plainText(section(text, "OPTIONS"))), longOptions(rawconv::helpText()));
}

TEST(ManPages, ImgcatsPageNamesTheOptionsOfItsHelp) {
    const std::string text = page("imgcat");
    ASSERT_TRUE(text.starts_with(".TH IMGCAT 1 "));
    EXPECT_EQ(longOptions(plainText(section(text, "OPTIONS"))),
              longOptions(launch::helpText("imgcat", imgcat::kUsage, imgcat::kDescription,
                                           {.bridge = false, .own = {imgcat::kAppleOption}})));
}

}  // namespace
