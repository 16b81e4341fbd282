/*
 * Runs a picture request through a replaceable backend at once and posts the result to the
 * scheduler, with a generation number tying the result to the instance that asked.
 */
#include "engine/core/image_picker.h"

#include "engine/core/director.h"
#include "engine/core/scheduler.h"

namespace gx {
namespace {

ImagePicker* g_picker = nullptr;
unsigned g_generation = 0;
ImagePicker::Backend& backend() {
    static ImagePicker::Backend instance;
    return instance;
}

}  // namespace

ImagePicker* ImagePicker::getInstance() {
    if (!g_picker) {
        g_picker = new ImagePicker();
        g_picker->generation_ = ++g_generation;
    }
    return g_picker;
}

void ImagePicker::destroyInstance() {
    delete g_picker;
    g_picker = nullptr;
}

void ImagePicker::setBackend(Backend value) { backend() = std::move(value); }

const char* ImagePicker::actionName(Action action) {
    static const char* const kNames[] = {"openPhoto", "openCamera", "upload", "save", "download"};
    return kNames[static_cast<int>(action)];
}

void ImagePicker::request(const Request& request) {
    Result result{request.action, false, "not available on this platform"};
    if (backend()) result = backend()(request);
    // The requested action wins over whatever the backend filled in.
    result.action = request.action;
    // Delivered at the next frame, never inside the call that asked, as on the phone.
    unsigned generation = generation_;
    Director::getInstance()->getScheduler()->performFunctionInMainThread([generation, result] {
        // Looks the picker up again instead of capturing it, since it may be gone by then: a
        // request made by generation 1 is dropped once generation 2 has replaced it.
        if (g_picker && g_picker->generation_ == generation && g_picker->listener_) g_picker->listener_(result);
    });
}

}  // namespace gx
