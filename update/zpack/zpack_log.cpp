// The library's log: one formatted line handed to the sink the program installed.
#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "update/zpack/zpack_package.h"

namespace zp {
namespace {

std::atomic<LogSink> g_logSink{nullptr};

}  // namespace

void setLogSink(LogSink sink) { g_logSink.store(sink, std::memory_order_release); }

void logLine(LogLevel level, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (LogSink sink = g_logSink.load(std::memory_order_acquire)) {
        sink(level, line);
    } else {
        std::fprintf(stderr, "zpack %s: %s\n", level == LogLevel::Error ? "error" : "warning", line);
    }
}

}  // namespace zp
