// The engine log: one tagged line per entry. On desktop lines go to standard error, on the
// phone to the Android log. Tests install a capture to assert exact lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace gx {

enum class LogLevel { Debug, Info, Warn, Error };

// Tag used by lines that name none.
constexpr const char* kDefaultLogTag = "gamecore";

void logWrite(LogLevel level, const char* tag, const char* text);

// What reaches standard error (or the Android log): lines at or above `minimum`, or at or above
// the level given for their tag in `tagLevels`. Captures and the observer see every line. Set at
// start-up, before other threads log.
struct LogFilter {
    LogLevel minimum = LogLevel::Debug;
    std::vector<std::pair<std::string, LogLevel>> tagLevels;
};
void setLogFilter(const LogFilter& filter);
// "debug", "info", "warn" or "error"; false for anything else.
bool parseLogLevel(const std::string& text, LogLevel& out);

// Called for every line, on the thread that logs it (so it must be thread-safe); nullptr removes it.
using LogObserver = void (*)(LogLevel level, const char* tag, const char* text);
void setLogObserver(LogObserver observer);
void logFormat(LogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Installs a sink for its lifetime and collects the lines; lines still reach standard error
// unless `quiet` is set. Thread-safe: lines may come from any thread.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;          // texts, without tag or level
    bool contains(const std::string& part) const;    // some line contains `part`
    int count(const std::string& part) const;        // lines containing `part`
    void clear();

    struct State;   // defined with the sink

private:
    State* state_;
};

}  // namespace gx

#define GXLOGD(...) ::gx::logFormat(::gx::LogLevel::Debug, ::gx::kDefaultLogTag, __VA_ARGS__)
#define GXLOG(...) ::gx::logFormat(::gx::LogLevel::Info, ::gx::kDefaultLogTag, __VA_ARGS__)
#define GXLOGW(...) ::gx::logFormat(::gx::LogLevel::Warn, ::gx::kDefaultLogTag, __VA_ARGS__)
#define GXLOGE(...) ::gx::logFormat(::gx::LogLevel::Error, ::gx::kDefaultLogTag, __VA_ARGS__)
