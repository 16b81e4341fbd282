// The part every resource-backed UI sprite shares: it asks for a sprite sheet and holds it, picks
// the frame to show (the first frame of the animation named by the image name; empty = the
// sheet's first animation) and tells three parties when the picture has come, in this order:
//   1. its owner, the sprite kind, through OnTextureFinish(frame) (null: no picture);
//   2. the native callbacks registered with registerUserCallback, in registration order, once
//      (only for a picture; they stay queued after a failure);
//   3. at most one script function, through scriptNotify(ok), once per request.
// A new request first lets go of the previous one (cancelled, sheet released, script function
// dropped), so a late answer for an old sheet never reaches the sprite. "Resource ok" is one-way:
// once a picture has arrived, callbacks registered later run at once. Main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "resource/res_obj.h"

namespace gx {

class SpriteFrame;

class UIResUser : public ResourceProtocol {
public:
    using Callback = std::function<void()>;
    // The script function of a request; the binding releases the script's handler when this
    // object is destroyed (replaced, cleared, or the sprite goes away).
    using ScriptFunction = std::function<void(bool ok)>;

    // Always true. An empty file delivers "no picture" at once; a sheet that has settled answers
    // before this returns; otherwise it answers from the sheet manager's update.
    bool initWithResCspriteLoader(const char* file, const char* imageName, ScriptFunction script = ScriptFunction());
    bool initWithResFile(const char* file) { return initWithResCspriteLoader(file, ""); }
    // Bytes in hand, presented under `name`; shows the sheet's first animation. False for null.
    bool initWithData(const std::vector<unsigned char>* bytes, const char* name);

    void setResource(ResObj* sheet, void* userData) override;
    // Shows another animation of the held sheet at once (or when the sheet arrives).
    void setImageName(const char* name);
    const char* getImageName() const { return imageName_.c_str(); }
    const char* getResName() const;
    void setResName(const char*) {}
    // True: keep the anchor point that the frame sets; false (default): keep the sprite's own.
    void useResAnchor(bool use) { useResAnchor_ = use; }
    bool isUseResAnchor() const { return useResAnchor_; }
    bool IsResOk() const { return resourceOk_; }
    bool isWaiting() const { return requestId_ != 0; }

    void registerUserCallback(const Callback& callback);
    void onUISourceLoaded();
    void clear();   // cancels the request, releases the sheet, drops the script function

protected:
    UIResUser() = default;
    virtual ~UIResUser();
    virtual void OnTextureFinish(SpriteFrame* frame) = 0;
    virtual void scriptNotify(bool ok) { (void)ok; }
    // Runs the script function of the request once (the sprite kinds that tell scripts use it).
    void callScriptFunction(bool ok);

private:
    bool resourceOk_ = false;
    std::vector<Callback> callbacks_;
    std::string imageName_;
    ResObj* resource_ = nullptr;   // resource reference while held
    unsigned int requestId_ = 0;
    ScriptFunction script_;
    bool useResAnchor_ = false;
};

}  // namespace gx
