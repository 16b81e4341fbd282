// The desktop host's command line: what the Java shell decides on the phone.
#pragma once

#include <string>
#include <vector>

#include "engine/base/log.h"

namespace host {

enum class ViewKind { Headless, Window, Null };

struct Screenshot {
    int frame;
    std::string file;
};

struct Event {
    int frame;
    std::string kind;    // background, foreground, network, battery, lowmemory, netspeed, touch
    std::string value;
};

struct Options {
    std::string assets;
    std::string writable;
    int frames = 0;            // 0: until the scripts end the run or the window closes
    double dt = 0;             // 0: the real clock
    ViewKind view = ViewKind::Headless;
    int width = 1136;
    int height = 640;
    std::vector<Screenshot> screenshots;
    std::vector<Event> events;
    int appVersionCode = 1;
    std::string appVersionName = "1.0";
    bool strict = false;       // any "[LUA ERROR]" makes the exit status non-zero
    gx::LogFilter logFilter;   // --log-level, --quiet
    std::string imagePickerFile;   // what gx.ImagePicker answers with; empty: "not available"
    bool help = false;
    bool version = false;
};

// Parses argv; on a bad option returns false with `error` set.
bool parseOptions(int argc, char** argv, Options& options, std::string& error);
// The help text; `writable` is the default writable directory it names.
std::string usage(const std::string& writable);

}  // namespace host
