// gamecore-host: the desktop stand-in for the app's Java shell. It creates the application,
// the view and the clock, drives the frames, delivers lifecycle and device events, saves
// screenshots, and shuts down in the order the phone would.
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <unistd.h>
#include <string>
#include <vector>

#include <lua.hpp>

#include "engine/base/log.h"
#include "engine/core/director.h"
#include "engine/core/image_picker.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/platform/application.h"
#include "engine/platform/file_utils.h"
#include "engine/platform/gl_view.h"
#include "engine/platform/java_bridge.h"
#include "engine/platform/user_default.h"
#include "engine/render/texture2d.h"
#include "engine/script/lua_engine.h"
#include "engine/script/lua_stack.h"
#include "resource/res_service.h"
#include "host/host_options.h"
#include "shell/app_shell.h"
#include "shell/native_entries.h"

namespace {

constexpr const char* kTag = "host";

struct HostState {
    std::vector<std::string> pendingScreenshots;   // asked for by the scripts this frame
    size_t peakTextureMemory = 0;   // the most texture memory in use after a frame
    int peakTextureFrame = 0;
    int64_t clockMicros = 0;
    bool fixedClock = false;
    bool exitRequested = false;
    int exitCode = 0;
};
HostState g_host;

// Script errors, seen through the log observer (any thread may log; only the main thread reads).
struct ScriptErrors {
    std::atomic<int> count{0};
    std::mutex mutex;
    std::string first;   // the first one, as one line
};
ScriptErrors g_errors;

constexpr const char kLuaErrorPrefix[] = "[LUA ERROR] ";

// A logged script error as one line: without the prefix and the traceback, breaks as spaces.
std::string oneLine(const char* text) {
    std::string line = text;
    if (line.rfind(kLuaErrorPrefix, 0) == 0) line.erase(0, sizeof kLuaErrorPrefix - 1);
    // Where the launch's `require "main"` chunk raised says nothing to the developer.
    constexpr const char kLaunchChunk[] = "[string \"require (\"main\") ...\"]:1: ";
    if (line.rfind(kLaunchChunk, 0) == 0) line.erase(0, sizeof kLaunchChunk - 1);
    size_t traceback = line.find("stack traceback:");
    if (traceback != std::string::npos) line.erase(traceback);
    std::string out;
    for (char c : line) {
        bool blank = c == '\n' || c == '\t' || c == ' ';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void observeLog(gx::LogLevel, const char*, const char* text) {
    if (std::strncmp(text, kLuaErrorPrefix, sizeof kLuaErrorPrefix - 1) != 0) return;
    if (g_errors.count.fetch_add(1) == 0) {
        std::lock_guard<std::mutex> lock(g_errors.mutex);
        g_errors.first = oneLine(text);
    }
}

std::string firstScriptError() {
    std::lock_guard<std::mutex> lock(g_errors.mutex);
    return g_errors.first;
}

// host.exit(code): the current frame finishes, then the engine ends.
int hostExit(lua_State* L) {
    g_host.exitCode = static_cast<int>(luaL_optinteger(L, 1, 0));
    g_host.exitRequested = true;
    gx::Director::getInstance()->end();
    return 0;
}

// host.advanceClock(seconds): moves the fixed clock forward, as if the process had stalled.
int hostAdvanceClock(lua_State* L) {
    double seconds = luaL_checknumber(L, 1);
    if (!g_host.fixedClock) return luaL_error(L, "host.advanceClock needs --dt");
    if (seconds > 0) g_host.clockMicros += static_cast<int64_t>(seconds * 1e6);
    return 0;
}

// host.screenshot(file): saves the frame being built, once it is drawn.
int hostScreenshot(lua_State* L) {
    g_host.pendingScreenshots.emplace_back(luaL_checkstring(L, 1));
    return 0;
}

void registerHostModule(lua_State* L) {
    static const luaL_Reg functions[] = {{"exit", hostExit},
                                         {"advanceClock", hostAdvanceClock},
                                         {"screenshot", hostScreenshot},
                                         {nullptr, nullptr}};
    luaL_register(L, "host", functions);
    lua_pop(L, 1);
}

std::string defaultWritablePath() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/gamecore/";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/gamecore/";
    return "/tmp/gamecore/";
}

// The engine resolves names against absolute directories; the command line may give relative ones.
std::string absolutePath(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

gx::GLView* createView(const host::Options& options) {
    switch (options.view) {
        case host::ViewKind::Headless: return gx::GLView::createHeadless("game", options.width, options.height);
        case host::ViewKind::Window: return gx::GLView::createWindow("game", options.width, options.height);
        case host::ViewKind::Null: return gx::GLView::createNull("game", options.width, options.height);
    }
    return nullptr;
}

// "X,Y" taps (begins and ends at once); "down:X,Y", "move:X,Y" and "up:X,Y" are the phases of a
// drag spread over frames.
void deliverTouch(const std::string& value) {
    static const std::pair<const char*, int> kPhases[] = {
        {"down:", gx::GLView::kTouchBegan}, {"move:", gx::GLView::kTouchMoved}, {"up:", gx::GLView::kTouchEnded}};
    int phase = -1;
    size_t skip = 0;
    for (const auto& [prefix, code] : kPhases) {
        if (value.compare(0, std::strlen(prefix), prefix) == 0) phase = code, skip = std::strlen(prefix);
    }
    float x = 0, y = 0;
    if (std::sscanf(value.c_str() + skip, "%f,%f", &x, &y) != 2) return;
    gx::GLView* view = gx::Director::getInstance()->getOpenGLView();
    if (!view) return;
    if (phase >= 0) {
        view->handleTouch(phase, 0, x, y);
        return;
    }
    view->handleTouch(gx::GLView::kTouchBegan, 0, x, y);
    view->handleTouch(gx::GLView::kTouchEnded, 0, x, y);
}

void deliverEvent(const host::Event& event, gx::Application* app) {
    if (event.kind == "background") {
        app->applicationDidEnterBackground();
    } else if (event.kind == "foreground") {
        app->applicationWillEnterForeground();
    } else if (event.kind == "network") {
        nativeNotifyNetworkType(std::atoi(event.value.c_str()));
    } else if (event.kind == "battery") {
        nativeNotifyBatteryLevel(std::strtof(event.value.c_str(), nullptr));
    } else if (event.kind == "lowmemory") {
        nativeOnLowMemory();
    } else if (event.kind == "netspeed") {
        nativeUpdateNetWorkSpeed(std::atol(event.value.c_str()));
    } else if (event.kind == "touch") {
        deliverTouch(event.value);
    } else if (event.kind == "text") {
        gx::Director::getInstance()->getEventDispatcher()->dispatchText(event.value);
    } else if (event.kind == "key") {
        gx::EventDispatcher* dispatcher = gx::Director::getInstance()->getEventDispatcher();
        dispatcher->dispatchKey(std::atoi(event.value.c_str()), true);
        dispatcher->dispatchKey(std::atoi(event.value.c_str()), false);
    }
}

// The texture memory the engine accounts (what the sprite-sheet manager's release policy weighs
// against the cache limit), sampled after each frame for the run's closing line.
void noteTextureMemory(int frame) {
    size_t used = gx::Texture2D::getUsedTextureMemory();
    if (used <= g_host.peakTextureMemory) return;
    g_host.peakTextureMemory = used;
    g_host.peakTextureFrame = frame;
}

void logTextureMemory() {
    gx::logFormat(gx::LogLevel::Info, kTag, "texture memory: peak %zu bytes after frame %d, %zu at the end (cache limit %zu)",
                  g_host.peakTextureMemory, g_host.peakTextureFrame, gx::Texture2D::getUsedTextureMemory(),
                  gx::Texture2D::getTextureCacheLimit());
}

// Runs frames until the scripts end the run, the frame limit is reached or the window closes.
// Returns false when a screenshot could not be saved.
bool runFrames(const host::Options& options, gx::Application* app) {
    gx::Director* director = gx::Director::getInstance();
    bool screenshotsSaved = true;
    int frame = 1;
    for (;; ++frame) {
        for (const host::Event& event : options.events) {
            if (event.frame == frame) deliverEvent(event, app);
        }
        if (g_host.fixedClock) g_host.clockMicros += static_cast<int64_t>(options.dt * 1e6 + 0.5);
        director->mainLoop();
        noteTextureMemory(frame);
        gx::GLView* view = director->getOpenGLView();
        if (view) view->pollEvents();
        std::vector<std::string> files;
        files.swap(g_host.pendingScreenshots);
        for (const host::Screenshot& shot : options.screenshots) {
            if (shot.frame == frame) files.push_back(shot.file);
        }
        for (const std::string& file : files) {
            errno = 0;
            if (view && view->saveFrameToPNG(file)) {
                gx::logFormat(gx::LogLevel::Info, kTag, "saved frame %d to %s", frame, file.c_str());
            } else {
                const char* why = !view ? "there is no view" : errno ? std::strerror(errno) : "the frame could not be read";
                gx::logFormat(gx::LogLevel::Error, kTag, "could not save frame %d to %s: %s", frame, file.c_str(), why);
                screenshotsSaved = false;
            }
        }
        if (g_host.exitRequested || director->isEnded()) break;
        if (options.strict && g_errors.count.load() > 0) break;
        if (options.frames > 0 && frame >= options.frames) {
            gx::logFormat(gx::LogLevel::Info, kTag, "stopped after %d frames", frame);
            break;
        }
        if (view && view->windowShouldClose()) break;
    }
    for (const host::Screenshot& shot : options.screenshots) {
        if (shot.frame > frame) {
            gx::logFormat(gx::LogLevel::Warn, kTag, "frame %d was never drawn (the run ended after frame %d): %s not saved",
                          shot.frame, frame, shot.file.c_str());
            screenshotsSaved = false;
        }
    }
    return screenshotsSaved;
}

// Where content comes from, in lookup order, and the writable directory.
std::string describeContent(const host::Options& options) {
    gx::ResService* service = gx::ResService::getInstance();
    auto pack = [](int entries, const std::string& where) {
        return entries < 0 ? "no " + where : where + " (" + std::to_string(entries) + " entries)";
    };
    return pack(service->PatchPakFileCount(), "patch pack " + options.writable + "game.data") + ", then " +
           pack(service->AssetsPakFileCount(), "game.data in " + options.assets) + ", then loose files in " +
           options.assets + "; writable directory " + options.writable;
}

// gx.ImagePicker on the desktop: a photo asked for (gallery or camera) is the file given with
// --image-picker; the rest needs the phone.
void installImagePicker(const std::string& file) {
    gx::ImagePicker::setBackend([file](const gx::ImagePicker::Request& request) {
        using Action = gx::ImagePicker::Action;
        gx::ImagePicker::Result result{request.action, false, ""};
        if (request.action != Action::OpenPhoto && request.action != Action::OpenCamera) {
            result.text = std::string(gx::ImagePicker::actionName(request.action)) + " is not available in gamecore-host";
        } else if (access(file.c_str(), R_OK) != 0) {
            result.text = file + ": " + std::strerror(errno);
        } else {
            result.ok = true;
            result.text = file;
        }
        return result;
    });
}

std::string withSlash(std::string path) {
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    host::Options options;
    std::string error;
    if (!host::parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "gamecore-host: %s\n%s", error.c_str(), host::usage(defaultWritablePath()).c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(host::usage(defaultWritablePath()).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("gamecore-host %s\n", GAMECORE_VERSION);
        return 0;
    }
    if (options.assets.empty()) options.assets = GAMECORE_DEFAULT_ASSETS;
    if (options.writable.empty()) options.writable = defaultWritablePath();
    options.assets = withSlash(absolutePath(options.assets));
    options.writable = withSlash(absolutePath(options.writable));
    gx::setLogFilter(options.logFilter);
    if (!options.imagePickerFile.empty()) installImagePicker(absolutePath(options.imagePickerFile));
    gx::setLogObserver(observeLog);

    gx::JavaBridge::setAppVersionCode(options.appVersionCode);
    gx::JavaBridge::setAppVersionName(options.appVersionName);
    gx::FileUtils* files = gx::FileUtils::getInstance();
    files->setDefaultResourceRootPath(options.assets);
    files->setWritablePath(options.writable);

    gamecore_app_init();
    gx::Application* app = gx::Application::getInstance();
    gx::Director* director = gx::Director::getInstance();
    if (options.dt > 0) {
        g_host.fixedClock = true;
        director->setClock([] { return g_host.clockMicros; });
    }
    gx::GLView* view = createView(options);
    if (!view) {
        std::fprintf(stderr, "gamecore-host: could not create the %s view\n",
                     options.view == host::ViewKind::Window ? "window" : "headless");
        delete app;
        gx::Director::destroyInstance();
        return 1;
    }
    director->setOpenGLView(view);
    registerHostModule(gx::LuaEngine::getInstance()->getLuaStack()->getLuaState());

    app->applicationDidFinishLaunching();
    gx::logFormat(gx::LogLevel::Info, kTag, "content: %s", describeContent(options).c_str());

    // Without its main script the game cannot run: stop at once, without frames and without "Stop".
    auto* shell = dynamic_cast<gx::AppShell*>(app);
    if (shell && !shell->isMainLoaded()) {
        std::string reason = firstScriptError();
        std::fprintf(stderr, "gamecore-host: cannot run main.lua from %s: %s\n", options.assets.c_str(),
                     reason.empty() ? "it did not load" : reason.c_str());
        delete app;
        gx::Director::destroyInstance();
        gx::UserDefault::destroyInstance();
        gx::FileUtils::destroyInstance();
        gx::setLogObserver(nullptr);
        return 1;
    }

    bool screenshotsSaved = true;
    if (!(options.strict && g_errors.count.load() > 0)) screenshotsSaved = runFrames(options, app);
    logTextureMemory();

    // The engine ends ("Stop"), then the application is destroyed in the shutdown order.
    if (!director->isEnded()) {
        director->end();
        director->mainLoop();
    }
    delete app;
    gx::Director::destroyInstance();
    gx::UserDefault::destroyInstance();
    gx::FileUtils::destroyInstance();
    gx::setLogObserver(nullptr);

    int code = screenshotsSaved ? 0 : 1;
    if (g_host.exitRequested) {
        gx::logFormat(gx::LogLevel::Info, kTag, "scripts ended the run with code %d", g_host.exitCode);
        code = g_host.exitCode != 0 ? g_host.exitCode : code;
    }
    if (!screenshotsSaved) std::fprintf(stderr, "gamecore-host: a screenshot was not saved\n");
    if (options.strict && g_errors.count.load() > 0) {
        std::fprintf(stderr, "gamecore-host: %d script error(s) under --strict; the first: %s\n", g_errors.count.load(),
                     firstScriptError().c_str());
        if (code == 0) code = 1;
    }
    return code;
}
