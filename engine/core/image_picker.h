// Photos for the game: pick one from the gallery, take one with the camera, upload, save or
// download one. The work is the platform's (on the phone the Java shell does it); a desktop host
// stands in with a backend. Each request ends with exactly one result, handed to the listener on
// the main thread at the next frame; with no backend the result says the feature is not available.
#pragma once

#include <functional>
#include <string>

namespace gx {

class ImagePicker {
public:
    enum class Action { OpenPhoto, OpenCamera, Upload, Save, Download };
    struct Request {
        Action action;
        std::string first;    // upload: URL, save: source, download: URL
        std::string second;   // upload: file, save: target, download: target file
    };
    struct Result {
        Action action;
        bool ok = false;
        std::string text;     // the file the action produced or used, or why it failed
    };
    using Listener = std::function<void(const Result&)>;
    using Backend = std::function<Result(const Request&)>;

    static ImagePicker* getInstance();
    static void destroyInstance();
    // The platform's side; kept across destroyInstance. An empty one: "not available".
    static void setBackend(Backend backend);
    // "openPhoto", "openCamera", "upload", "save", "download".
    static const char* actionName(Action action);

    void setListener(Listener listener) { listener_ = std::move(listener); }
    void removeListener() { listener_ = nullptr; }
    void request(const Request& request);

private:
    ImagePicker() = default;
    Listener listener_;
    unsigned generation_ = 0;   // results of an instance destroyed meanwhile are dropped
};

}  // namespace gx
