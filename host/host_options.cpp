/*
 * Turns the command line into an Options value and refuses anything malformed before the host
 * starts. parseOptions walks the arguments once, left to right, and hands each value to small
 * parsers that accept a text only if all of it fits. Event values are checked here against a table
 * but kept as strings, and host/main.cpp converts them again when their frame comes. A failure
 * stops the walk, and Options then keeps whatever was stored up to that point, so it should be
 * used only after a true return.
 */
#include "host/host_options.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>

namespace host {
namespace {

// Accepts a decimal number only if it uses up the whole text, so "12x" fails. The range is
// symmetric, from -2147483647 to 2147483647, and out keeps its old value on failure.
bool parseInt(const std::string& text, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < -2147483647L || value > 2147483647L) return false;
    out = static_cast<int>(value);
    return true;
}

// Unlike parseInt, this writes out even when trailing text makes it fail, so callers must look at
// the result first.
bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return *end == '\0';
}

// "FRAME:REST" with a positive frame number.
bool splitFrame(const std::string& text, int& frame, std::string& rest) {
    // Only the first colon separates, so the rest may hold more of them: "3:touch:5,6" gives frame
    // 3 and "touch:5,6".
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    rest = text.substr(colon + 1);
    return parseInt(text.substr(0, colon), frame) && frame >= 1 && !rest.empty();
}

bool noValue(const std::string& value) { return value.empty(); }
bool integerValue(const std::string& value) {
    int n = 0;
    return parseInt(value, n);
}
bool countValue(const std::string& value) {
    int n = 0;
    return parseInt(value, n) && n >= 0;
}
// A NaN, which strtod can read, fails both comparisons and is refused.
bool levelValue(const std::string& value) {
    double level = 0;
    return parseDouble(value, level) && level >= 0 && level <= 100;
}
bool anyValue(const std::string&) { return true; }
// Splits at the first comma. "5,6,7" fails because the second number would be "6,7", and "5,"
// fails because an empty text is no number.
bool pointValue(const std::string& value) {
    size_t comma = value.find(',');
    double x = 0, y = 0;
    return comma != std::string::npos && parseDouble(value.substr(0, comma), x) &&
           parseDouble(value.substr(comma + 1), y);
}

// A tap "X,Y", or one phase of a drag: "down:X,Y", "move:X,Y" or "up:X,Y".
bool touchValue(const std::string& value) {
    for (const char* phase : {"down:", "move:", "up:"}) {
        const size_t length = std::char_traits<char>::length(phase);
        if (value.compare(0, length, phase) == 0) return pointValue(value.substr(length));
    }
    // No phase prefix matched, so the whole value must be a plain point.
    return pointValue(value);
}

// Each event kind with the check of its value.
struct EventKind {
    const char* name;
    bool (*valid)(const std::string& value);
};
// The kinds must match the branches of deliverEvent in host/main.cpp, which does nothing for a
// kind it doesn't know.
const EventKind kEventKinds[] = {
    {"background", noValue}, {"foreground", noValue}, {"network", integerValue}, {"battery", levelValue},
    {"lowmemory", noValue},  {"netspeed", countValue}, {"touch", touchValue},
    {"text", anyValue},      {"key", integerValue},
};

// Cuts twice, at the first colon each time: "120:touch:down:10,20" becomes frame 120, kind "touch"
// and value "down:10,20". Unknown kinds and bad values both return false.
bool parseEvent(const std::string& text, Event& event) {
    std::string rest;
    if (!splitFrame(text, event.frame, rest)) return false;
    size_t colon = rest.find(':');
    event.kind = rest.substr(0, colon);
    // Without a second colon the value is empty, so "3:text" and "3:text:" mean the same.
    event.value = colon == std::string::npos ? "" : rest.substr(colon + 1);
    for (const EventKind& kind : kEventKinds) {
        if (event.kind == kind.name) return kind.valid(event.value);
    }
    return false;
}

// "LEVEL" and "TAG=LEVEL", comma-separated: "warn,lua=debug".
bool parseLogFilter(const std::string& text, gx::LogFilter& filter) {
    size_t start = 0;
    // With <= the empty item after a trailing comma is still handed to parseLogLevel instead of
    // being dropped.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t equals = item.find('=');
        gx::LogLevel level;
        if (equals == std::string::npos) {
            if (!gx::parseLogLevel(item, level)) return false;
            // A later bare level replaces an earlier one, whereas tag levels pile up in the order
            // given.
            filter.minimum = level;
        } else {
            if (equals == 0 || !gx::parseLogLevel(item.substr(equals + 1), level)) return false;
            filter.tagLevels.emplace_back(item.substr(0, equals), level);
        }
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

// This text is kept by hand: a new option needs a line here as well as its handling in
// parseOptions.
std::string usage(const std::string& writable) {
    return "usage: gamecore-host [options]\n"
           "  --assets DIR              read-only assets (game.data, Version.xml, loose files); the default\n"
           "                            resource directory\n"
           "  --writable DIR            writable directory (patch pack, local Version.xml, settings);\n"
           "                            default " + writable + "\n"
           "  --frames N                stop after N frames; 0 runs until the scripts call host.exit (default 0)\n"
           "  --dt SECONDS              fixed frame delta and engine clock step (default: the real clock)\n"
           "  --view headless|window|null  off-screen GLES 2, a desktop window, or no GL (default headless)\n"
           "  --size WxH                frame size in pixels (default 1136x640)\n"
           "  --screenshot FRAME:FILE   after drawing frame FRAME (1 is the first) save it as PNG; repeatable\n"
           "  --event FRAME:KIND[:VALUE]  before frame FRAME deliver background, foreground, network:TYPE,\n"
           "                            battery:LEVEL, lowmemory, netspeed:N, touch:X,Y (a tap),\n"
           "                            touch:down|move|up:X,Y (one phase of a drag), text:STRING\n"
           "                            (typed text) or key:CODE (a key press and release); repeatable\n"
           "  --app-version CODE:NAME   the app's version code and name (default 1:1.0)\n"
           "  --strict                  any script error ([LUA ERROR]) makes the exit status non-zero\n"
           "  --log-level FILTER        what is logged: LEVEL and TAG=LEVEL, comma-separated, levels\n"
           "                            debug, info, warn, error (e.g. warn,lua=debug; default debug)\n"
           "  --quiet                   warnings and errors only (--log-level warn)\n"
           "  --image-picker FILE       the photo gx.ImagePicker answers with (default: not available)\n"
           "  --version                 the version\n"
           "  --help                    this text\n"
           "Scripts end the run with host.exit(code); the process exits with that code (with --strict,\n"
           "1 when a script error was logged; 1 when a screenshot failed).\n";
}

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            // Parsing goes on after this, so a bad option later in the line still wins over the
            // help text.
            options.help = true;
            continue;
        }
        if (name == "--version") {
            options.version = true;
            continue;
        }
        if (name == "--strict") {
            options.strict = true;
            continue;
        }
        if (name == "--quiet") {
            // Shares its field with the bare level of --log-level, so whichever comes last
            // decides. Tag levels are left alone.
            options.logFilter.minimum = gx::LogLevel::Warn;
            continue;
        }
        static const char* const kValued[] = {"--assets", "--writable", "--frames", "--dt", "--view", "--size",
                                              "--screenshot", "--event", "--app-version",
                                              "--log-level", "--image-picker"};
        // Checked before a value is taken, so an unknown option at the end is reported as unknown,
        // not as missing its value.
        if (std::find(std::begin(kValued), std::end(kValued), name) == std::end(kValued)) {
            error = "unknown option " + name;
            return false;
        }
        if (i + 1 >= argc) {
            error = "missing value for " + name;
            return false;
        }
        // The next argument is the value whatever it looks like: "--assets --strict" names a
        // directory "--strict".
        std::string value = argv[++i];
        bool ok = true;
        if (name == "--assets") {
            options.assets = value;
        } else if (name == "--writable") {
            options.writable = value;
        } else if (name == "--frames") {
            ok = parseInt(value, options.frames) && options.frames >= 0;
        } else if (name == "--dt") {
            // Zero is refused because in Options it stands for the real clock.
            ok = parseDouble(value, options.dt) && options.dt > 0 && options.dt <= 10;
        } else if (name == "--view") {
            if (value == "headless") options.view = ViewKind::Headless;
            else if (value == "window") options.view = ViewKind::Window;
            else if (value == "null") options.view = ViewKind::Null;
            else ok = false;
        } else if (name == "--size") {
            // "1136x640" splits at the first x into width 1136 and height 640, each from 1 to
            // 16384.
            size_t x = value.find('x');
            ok = x != std::string::npos && parseInt(value.substr(0, x), options.width) &&
                 parseInt(value.substr(x + 1), options.height) && options.width > 0 && options.height > 0 &&
                 options.width <= 16384 && options.height <= 16384;
        } else if (name == "--screenshot") {
            Screenshot shot;
            ok = splitFrame(value, shot.frame, shot.file);
            // Appended only when complete, since splitFrame may have filled part of shot before
            // failing.
            if (ok) options.screenshots.push_back(shot);
        } else if (name == "--event") {
            Event event;
            ok = parseEvent(value, event);
            if (ok) options.events.push_back(event);
        } else if (name == "--log-level") {
            ok = parseLogFilter(value, options.logFilter);
        } else if (name == "--image-picker") {
            options.imagePickerFile = value;
        } else if (name == "--app-version") {
            size_t colon = value.find(':');
            // "7:2.1" gives code 7 and name "2.1". The colon is required, but the name after it
            // may be empty.
            ok = colon != std::string::npos && parseInt(value.substr(0, colon), options.appVersionCode);
            if (ok) options.appVersionName = value.substr(colon + 1);
        }
        if (!ok) {
            error = "bad value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

}  // namespace host
