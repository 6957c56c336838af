// What the run record tests check reports and maps with: the report's JSON
// Schema through a real validator (python3-jsonschema), the SVG through
// xmllint, and the SVG rendered by rsvg-convert into a PNG whose pixels are
// read back with libpng.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace test {

// Runs `command` with its output into `log`; its exit status.
inline int runTool(const std::string& command, const std::string& log) {
    const int status = std::system((command + " >'" + log + "' 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Empty when the report at `path` is valid against the repository's schema;
// otherwise what the validator said. Debian's python3 is asked for by path:
// a python3 earlier on PATH may not see Debian's packages.
inline std::string schemaErrors(const std::string& path) {
    const std::string log = path + ".validation";
    const int status =
        runTool("/usr/bin/python3 '" LORK_SOURCE_DIR "/tests/validate_report.py' '" LORK_SOURCE_DIR
                "/record/report.schema.json' '" +
                    path + "'",
                log);
    return status == 0 ? "" : "exit " + std::to_string(status) + ": " + fileText(log);
}

inline nlohmann::json readReport(const std::string& path) {
    const std::string text = fileText(path);
    EXPECT_FALSE(text.empty()) << path;
    EXPECT_EQ(schemaErrors(path), "") << path;
    return nlohmann::json::parse(text.empty() ? std::string("{}") : text);
}

// Empty when xmllint finds the file well-formed XML.
inline std::string xmlErrors(const std::string& path) {
    const std::string log = path + ".xmllint";
    return runTool("xmllint --noout '" + path + "'", log) == 0 ? "" : fileText(log);
}

struct Rgb {
    uint8_t r, g, b;
    uint32_t value() const { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }
};

// A PNG in 8-bit RGB.
class Picture {
public:
    bool load(const std::string& path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
        image.format = PNG_FORMAT_RGB;
        width_ = static_cast<int>(image.width);
        height_ = static_cast<int>(image.height);
        pixels_.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels_.data(), 0, nullptr)) return false;
        return true;
    }
    int width() const { return width_; }
    int height() const { return height_; }
    Rgb at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width_ + x) * 3;
        return {pixels_[i], pixels_[i + 1], pixels_[i + 2]};
    }
    // The colour most pixels have within `radius` of (x, y): a cell's fill,
    // whatever pattern is laid over it.
    uint32_t mainColour(double x, double y, int radius = 3) const {
        std::vector<std::pair<uint32_t, int>> seen;
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const uint32_t c = at(static_cast<int>(x) + dx, static_cast<int>(y) + dy).value();
                auto it = std::find_if(seen.begin(), seen.end(),
                                       [&](const auto& e) { return e.first == c; });
                if (it == seen.end())
                    seen.push_back({c, 1});
                else
                    ++it->second;
            }
        return std::max_element(seen.begin(), seen.end(),
                                [](const auto& a, const auto& b) { return a.second < b.second; })
            ->first;
    }

private:
    int width_ = 0, height_ = 0;
    std::vector<uint8_t> pixels_;
};

// The SVG rendered to a PNG beside it.
inline bool render(const std::string& svg, Picture& picture) {
    const std::string png = svg + ".png";
    const int status = runTool("rsvg-convert '" + svg + "' -o '" + png + "'", svg + ".rsvg");
    EXPECT_EQ(status, 0) << fileText(svg + ".rsvg");
    return status == 0 && picture.load(png);
}

}  // namespace test
