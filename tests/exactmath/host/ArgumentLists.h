// Lists of arguments kept as text, one a line: the worst-case lists of
// data/worst-cases (gzip) and the lists of our own searches in
// data/searches (plain text). A line holds a C99 hexadecimal or decimal
// double, "inf", "nan" or "snan" with an optional sign; anything after the
// argument (after a blank or a comma) is a note; a line that begins with
// '#' and an empty line are skipped.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace lists {

inline double ParseArgument(const std::string& line, const std::string& where) {
    const std::string token = line.substr(0, line.find_first_of(" \t,\r"));
    std::string bare = token;
    bool negative = false;
    if (!bare.empty() && (bare[0] == '+' || bare[0] == '-')) {
        negative = bare[0] == '-';
        bare = bare.substr(1);
    }
    if (bare == "snan") {
        const uint64_t bits = 0x7FF4000000000000ull | (negative ? 1ull << 63 : 0);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    char* end = nullptr;
    const double d = std::strtod(token.c_str(), &end);
    if (token.empty() || *end != '\0') throw std::runtime_error(where + ": not an argument: " + line);
    return d;
}

// Reads a list, compressed with gzip or not (zlib reads both).
inline std::vector<double> Read(const std::string& path) {
    gzFile file = gzopen(path.c_str(), "rb");
    if (!file) throw std::runtime_error("cannot open " + path);
    std::vector<double> x;
    char buffer[512];
    int number = 0;
    while (gzgets(file, buffer, sizeof buffer)) {
        ++number;
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        x.push_back(ParseArgument(line, path + ":" + std::to_string(number)));
    }
    gzclose(file);
    return x;
}

// The files of a folder whose names begin with prefix, sorted.
inline std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.compare(0, prefix.size(), prefix) == 0) {
            paths.push_back(entry.path().string());
        }
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

}  // namespace lists
