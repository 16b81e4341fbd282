// Plays animations on a skeleton: tracks, each with a current entry and a queue of entries that
// follow it; looping; cross-fades between consecutive entries of a track; and callbacks for the
// moments that matter (an entry starts, is interrupted, ends, completes a loop, or passes an event
// key).
//
//   AnimationState state(data);
//   state.setMix("idle", "walk", 0.2f);
//   state.setAnimation(0, "idle", true);
//   state.addAnimation(0, "walk", true, 0);   // after idle's first loop, faded in over 0.2 s
//   every frame: state.update(dt); state.apply(skeleton); skeleton.updateWorldTransform();
//
// The state owns the pose: apply() starts from the setup pose and applies the tracks in order, each
// over the result of the ones below it. While an entry fades in, the pose of the entry it replaces
// (which keeps playing) and its own are blended bone by bone; its attachments and draw order take
// over at once. Callbacks are queued while the state changes and made once it is consistent, so a
// callback may set or add animations.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "skeleton2d/skeleton.h"

namespace gx {
namespace skel2d {

struct TrackEntry {
    const Animation* animation = nullptr;
    int track = 0;
    bool loop = false;
    float delay = 0;       // queued entries: seconds of the previous entry's time before this starts
    float trackTime = 0;   // seconds since the entry started (times its time scale)
    float timeScale = 1;
    bool keysFired = false;   // events and completions reported up to trackTime
    float mixTime = 0, mixDuration = 0;
    std::unique_ptr<TrackEntry> mixingFrom;   // the entry being faded out
    std::unique_ptr<TrackEntry> next;         // the queue

    float animationTime() const;   // trackTime within the animation (wrapped when looping)
};

struct StateEvent {
    enum Type { Start, Interrupt, End, Complete, Event };
    Type type = Start;
    int track = 0;
    const Animation* animation = nullptr;
    int loopCount = 0;                  // Complete: how many times the animation has completed
    const EventKey* key = nullptr;      // Event: the key (its values) ...
    const EventData* event = nullptr;   // ... and the event it names
};

class AnimationState {
public:
    static constexpr int kMaxTracks = 16;
    static constexpr int kMaxQueued = 64;   // entries waiting on one track
    using Listener = std::function<void(const StateEvent&)>;

    explicit AnimationState(const SkeletonData* data);
    ~AnimationState();

    // Mix durations in seconds; false when an animation of that name does not exist.
    bool setMix(const char* from, const char* to, float duration);
    void setDefaultMix(float duration) { defaultMix_ = duration; }
    float getMix(const Animation* from, const Animation* to) const;

    // Null (nothing changes) for an unknown animation or a track outside [0, kMaxTracks).
    TrackEntry* setAnimation(int track, const char* name, bool loop);
    TrackEntry* setAnimation(int track, const Animation* animation, bool loop);
    // Queued after the track's last entry (null when kMaxQueued are waiting); delay <= 0 means "when the previous entry's animation
    // ends, less the mix, plus delay".
    TrackEntry* addAnimation(int track, const char* name, bool loop, float delay);
    void clearTrack(int track);
    void clearTracks();
    TrackEntry* getCurrent(int track) const;

    void update(float delta);
    void apply(Skeleton& skeleton);

    void setListener(Listener listener) { listener_ = std::move(listener); }
    void setTimeScale(float scale) { timeScale_ = scale; }
    float getTimeScale() const { return timeScale_; }
    const SkeletonData* getData() const { return data_; }

private:
    struct Mix {
        const Animation* from;
        const Animation* to;
        float duration;
    };
    struct BonePose {
        float x, y, rotation, scaleX, scaleY, shearX, shearY;
    };

    std::unique_ptr<TrackEntry> newEntry(int track, const Animation* animation, bool loop);
    void replaceCurrent(int track, std::unique_ptr<TrackEntry> entry);
    void endEntry(std::unique_ptr<TrackEntry> entry);   // queues End for it, its fades and its queue
    void advance(TrackEntry& entry, float delta, bool fire);
    void fireKeys(const TrackEntry& entry, float last, float now);
    void applyEntry(TrackEntry& entry, Skeleton& skeleton);
    void capture(const Skeleton& skeleton, std::vector<BonePose>& bones, std::vector<Color>& colors) const;
    void restore(Skeleton& skeleton) const;   // the base pose: bones, colours, attachments, draw order
    void queue(StateEvent::Type type, const TrackEntry& entry, int loopCount = 0, const EventKey* key = nullptr);
    void drain();

    const SkeletonData* data_;
    std::vector<std::unique_ptr<TrackEntry>> tracks_;
    std::vector<Mix> mixes_;
    float defaultMix_ = 0;
    float timeScale_ = 1;
    Listener listener_;
    std::vector<StateEvent> pending_;
    bool draining_ = false;
    std::vector<const EventKey*> keys_;
    std::vector<BonePose> basePose_, fromPose_;
    std::vector<Color> baseColors_, fromColors_;
    std::vector<const RegionAttachment*> baseAttachments_;
    std::vector<int> baseDrawOrder_;
};

}  // namespace skel2d
}  // namespace gx
