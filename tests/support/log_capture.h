// log_capture.h — what one module logs while a test runs.
//
//   support::LogCapture log("links");          // "%l %v": "warning refused ..."
//   ...
//   EXPECT_NE(log.text().find("refused"), std::string::npos);
#pragma once

#include "platform/log.h"

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace support {

class LogCapture {
public:
    // Captures the lines of platform::logging::get(module) in `pattern` until destroyed.
    explicit LogCapture(std::string module, std::string pattern = "%l %v") : module_(std::move(module)) {
        sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
        sink_->set_pattern(pattern);
        platform::logging::get(module_)->sinks().push_back(sink_);
    }
    ~LogCapture() {
        auto& sinks = platform::logging::get(module_)->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, each ending in a line feed.
    std::string text() const { return out_.str(); }
    // The lines so far, without their line feeds.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(out_.str());
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    void clear() { out_.str({}); }

private:
    std::string module_;
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

}  // namespace support
