// log.cpp — sinks for the program's log: a plain line format in UTC and a file
// that is started afresh, never rotated, once it would pass its size cap.
#include "platform/log.h"

#include <spdlog/sinks/base_sink.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace platform::logging {
namespace {

std::string_view level_word(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::err:
        case spdlog::level::critical: return "ERROR";
        case spdlog::level::warn: return "WARN";
        default: return "INFO";
    }
}

std::string line_of(const spdlog::details::log_msg& msg) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(msg.time.time_since_epoch()).count();
    return format_line(secs, std::string_view(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                       std::string_view(msg.payload.data(), msg.payload.size()));
}

// Writes whole lines to a stdio stream (standard output or standard error).
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit StreamSink(std::FILE* stream) : stream_(stream) {}

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto line = line_of(msg);
        std::fwrite(line.data(), 1, line.size(), stream_);
        // Flush each line: when output is redirected and the program is killed,
        // buffered lines would otherwise be lost.
        std::fflush(stream_);
    }
    void flush_() override { std::fflush(stream_); }

private:
    std::FILE* stream_;
};

// The log file. Before each write: when the file is not empty and the write
// would take it past the cap, the file is deleted and a new one begun, so only
// one file ever exists and a single long line still gets written.
class CappedFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit CappedFileSink(std::filesystem::path path) : path_(std::move(path)) { open(); }
    ~CappedFileSink() override {
        if (file_) std::fclose(file_);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        auto line = line_of(msg);
        if (!file_) open();
        if (!file_) return;
        if (size_ > 0 && size_ + line.size() > max_file_bytes) {
            std::fclose(file_);
            file_ = nullptr;
            std::error_code ec;
            std::filesystem::remove(path_, ec);
            open();
            if (!file_) return;
        }
        if (std::fwrite(line.data(), 1, line.size(), file_) == line.size()) size_ += line.size();
        std::fflush(file_);
    }
    void flush_() override {
        if (file_) std::fflush(file_);
    }

private:
    void open() {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        file_ = std::fopen(path_.c_str(), "ab");
        size_ = 0;
        if (file_) {
            auto s = std::filesystem::file_size(path_, ec);
            if (!ec) size_ = s;
        }
    }

    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
    std::uintmax_t size_ = 0;
};

struct Registry {
    std::mutex mutex;
    std::vector<spdlog::sink_ptr> sinks;
    spdlog::level::level_enum level = spdlog::level::warn;
};

Registry& registry() {
    static Registry r{{}, {std::make_shared<StreamSink>(stderr)}, spdlog::level::warn};
    return r;
}

}  // namespace

std::string format_line(std::int64_t unix_seconds, std::string_view target, spdlog::level::level_enum level,
                        std::string_view message) {
    std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string line = stamp;
    line += '[';
    line += target;
    line += "][";
    line += level_word(level);
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

std::shared_ptr<spdlog::logger> get(std::string_view module) {
    std::string name = "vexa_desktop::";
    name += module;
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (auto existing = spdlog::get(name)) return existing;
    auto logger = std::make_shared<spdlog::logger>(name, r.sinks.begin(), r.sinks.end());
    logger->set_level(r.level);
    spdlog::register_logger(logger);
    return logger;
}

void start(const std::filesystem::path& file, bool to_stdout) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.sinks.clear();
    if (to_stdout) r.sinks.push_back(std::make_shared<StreamSink>(stdout));
    r.sinks.push_back(std::make_shared<CappedFileSink>(file));
    r.level = spdlog::level::info;
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
        logger->sinks() = r.sinks;
        logger->set_level(r.level);
    });
}

}  // namespace platform::logging
