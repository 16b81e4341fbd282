/*
 * Sends each log line to up to three places: the innermost capture, the observer, and the platform
 * output. logFormat builds the text and passes it to logWrite, which visits them in that order.
 * The filter and a quiet capture hold back the platform output alone. Captures form a chain
 * through their previous pointers, headed by g_capture.
 */
#include "engine/base/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#ifdef __ANDROID__
#include <android/log.h>
#endif

namespace gx {
namespace {

std::mutex g_sinkMutex;
LogCapture::State* g_capture = nullptr;  // the innermost capture, guarded by g_sinkMutex

const char* levelLetter(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "D";
        case LogLevel::Info: return "I";
        case LogLevel::Warn: return "W";
        case LogLevel::Error: return "E";
    }
    return "?";
}

LogFilter g_filter;
// Atomic, so the observer can be exchanged while other threads are logging.
std::atomic<LogObserver> g_observer{nullptr};

bool passesFilter(LogLevel level, const char* tag) {
    for (const auto& [name, minimum] : g_filter.tagLevels) {
        // The first entry for a tag decides, and it can be looser than the general minimum: with
        // minimum Warn and {"net", Debug}, a Debug line tagged "net" passes while an Info line
        // tagged "ui" does not.
        if (name == tag) return level >= minimum;
    }
    return level >= g_filter.minimum;
}

}  // namespace

void setLogFilter(const LogFilter& filter) { g_filter = filter; }

// Names match exactly, including case; on failure `out` is left untouched.
bool parseLogLevel(const std::string& text, LogLevel& out) {
    static const std::pair<const char*, LogLevel> kNames[] = {
        {"debug", LogLevel::Debug}, {"info", LogLevel::Info}, {"warn", LogLevel::Warn}, {"error", LogLevel::Error}};
    for (const auto& [name, level] : kNames) {
        if (text == name) {
            out = level;
            return true;
        }
    }
    return false;
}

void setLogObserver(LogObserver observer) { g_observer.store(observer); }

// `mutex` guards the lines, while `previous` is guarded by g_sinkMutex; `quiet` is not changed
// after construction.
struct LogCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    bool quiet;
    State* previous;
};

void logWrite(LogLevel level, const char* tag, const char* text) {
    bool quiet = false;
    {
        // Held while the line is stored: a capture unlinks itself under this mutex before deleting
        // its state, so the state cannot go away here. Lock order is the sink mutex first, then
        // the capture's.
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        if (g_capture) {
            std::lock_guard<std::mutex> captureLock(g_capture->mutex);
            g_capture->lines.emplace_back(text);
            quiet = g_capture->quiet;
        }
    }
    // Called after both locks are released, so an observer may read a capture without deadlock.
    if (LogObserver observer = g_observer.load()) observer(level, tag, text);
    if (quiet || !passesFilter(level, tag)) return;
#ifdef __ANDROID__
    // Indexed by the numeric value of LogLevel, so the order must follow the enum.
    static const int priorities[] = {ANDROID_LOG_DEBUG, ANDROID_LOG_INFO, ANDROID_LOG_WARN, ANDROID_LOG_ERROR};
    __android_log_write(priorities[static_cast<int>(level)], tag, text);
#else
    // One fprintf per line so that lines from different threads do not interleave.
    std::fprintf(stderr, "%s/%s: %s\n", levelLetter(level), tag, text);
#endif
}

void logFormat(LogLevel level, const char* tag, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 1023 characters plus the terminator.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    logWrite(level, tag, buffer);
}

LogCapture::LogCapture(bool quiet) : state_(new State{{}, {}, quiet, nullptr}) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    state_->previous = g_capture;
    g_capture = state_;
}

LogCapture::~LogCapture() {
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        // Restores the capture that was active before, which requires nested captures to be
        // destroyed in reverse order of creation.
        g_capture = state_->previous;
    }
    delete state_;
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

bool LogCapture::contains(const std::string& part) const { return count(part) > 0; }

int LogCapture::count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    int n = 0;
    // A line counts once, however many times it contains the part.
    for (const auto& line : state_->lines) n += line.find(part) != std::string::npos;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace gx
