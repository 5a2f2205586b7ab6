// The lines that the debug log "Dbg.Log" in the working folder got since a
// mark, without their line ends. A last line without its end is left out:
// it is still being assembled.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace testsupport {

class LogTail {
public:
    LogTail() { Mark(); }
    void Mark() { start_ = ReadFileBytes("Dbg.Log").size(); }

    std::vector<std::string> Lines() const {
        const std::string text = ReadFileBytes("Dbg.Log").substr(start_);
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
            std::string line = text.substr(from, end - from);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

    // The lines after the first one equal to `line` (all lines when absent:
    // the comparison then shows what was written instead).
    std::vector<std::string> LinesAfter(const std::string& line) const {
        const std::vector<std::string> all = Lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i] == line) return std::vector<std::string>(all.begin() + i + 1, all.end());
        }
        return all;
    }

    bool Has(const std::string& line) const {
        for (const std::string& l : Lines()) {
            if (l == line) return true;
        }
        return false;
    }

private:
    std::size_t start_ = 0;
};

}  // namespace testsupport
