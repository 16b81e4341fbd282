/*
 * Drives the entries on each track and turns them into a skeleton pose. update() moves the track
 * times, switches to queued entries through replaceCurrent() and ends finished fades, while
 * apply() reads those times and writes the pose without moving anything. Ownership runs in chains:
 * a track owns its current entry, which owns both the entry it fades from and the next one queued.
 * Whatever happens on the way is put in pending_ by queue(), and drain() hands it to the listener
 * as the last step of a public call, when the tracks are consistent again.
 */
#include "skeleton2d/animation_state.h"

#include <algorithm>
#include <cmath>

namespace gx {
namespace skel2d {
namespace {

// A very large step (a stalled frame) reports at most this many loop completions.
constexpr int kMaxLoopsPerStep = 4;

// Into [-180, 180]; most values already are, and skip the division.
float wrapDegrees(float degrees) {
    // Besides saving the division, this keeps 180 as 180, which the formula below would turn into
    // -180.
    if (degrees >= -180.f && degrees <= 180.f) return degrees;
    // 190 gives floor(370 / 360) = 1 and so -170; -190 gives floor(-10 / 360) = -1 and so 170.
    return degrees - 360.f * std::floor((degrees + 180.f) / 360.f);
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

// At track time 2.5 an animation of length 1 stands at 0.5 when looping and holds its end, 1, when
// not. The early return covers entries still waiting at a negative time, and keeps a zero length
// away from fmod, which would give NaN.
float TrackEntry::animationTime() const {
    const float duration = animation->duration;
    if (trackTime <= 0 || duration <= 0) return 0;
    return loop ? std::fmod(trackTime, duration) : std::min(trackTime, duration);
}

AnimationState::AnimationState(const SkeletonData* data) : data_(data) {}

AnimationState::~AnimationState() {
    // No callbacks while the state goes away.
    listener_ = Listener();
    // With the listener gone, drain() only empties the queue.
    clearTracks();
}

// A pair has a direction: idle to walk says nothing about walk to idle. Setting a pair again
// overwrites its duration, so each pair is stored once, and a negative duration becomes 0, which
// means no fade.
bool AnimationState::setMix(const char* from, const char* to, float duration) {
    const Animation* a = data_->findAnimation(from);
    const Animation* b = data_->findAnimation(to);
    if (!a || !b) return false;
    duration = std::max(0.f, duration);
    for (Mix& mix : mixes_) {
        if (mix.from == a && mix.to == b) return mix.duration = duration, true;
    }
    mixes_.push_back(Mix{a, b, duration});
    return true;
}

// Pairs are compared by animation pointer, not by name; a pair that was never set gets the default
// mix.
float AnimationState::getMix(const Animation* from, const Animation* to) const {
    for (const Mix& mix : mixes_) {
        if (mix.from == from && mix.to == to) return mix.duration;
    }
    return defaultMix_;
}

std::unique_ptr<TrackEntry> AnimationState::newEntry(int track, const Animation* animation, bool loop) {
    auto entry = std::make_unique<TrackEntry>();
    entry->animation = animation;
    entry->track = track;
    entry->loop = loop;
    return entry;
}

TrackEntry* AnimationState::getCurrent(int track) const {
    // tracks_ grows only as tracks are used, so a track number that setAnimation() would accept
    // can still lie beyond its end.
    return track >= 0 && track < static_cast<int>(tracks_.size()) ? tracks_[track].get() : nullptr;
}

TrackEntry* AnimationState::setAnimation(int track, const char* name, bool loop) {
    return setAnimation(track, data_->findAnimation(name), loop);
}

TrackEntry* AnimationState::setAnimation(int track, const Animation* animation, bool loop) {
    if (!animation || track < 0 || track >= kMaxTracks) return nullptr;
    // Growing fills the tracks in between with null, which update() and apply() pass over.
    if (static_cast<int>(tracks_.size()) <= track) tracks_.resize(static_cast<size_t>(track) + 1);
    std::unique_ptr<TrackEntry> entry = newEntry(track, animation, loop);
    // Taken before the move below. The track owns the entry, so the caller's pointer lasts only as
    // long as the entry does.
    TrackEntry* result = entry.get();
    if (TrackEntry* current = tracks_[track].get()) endEntry(std::move(current->next));
    replaceCurrent(track, std::move(entry));
    drain();
    return result;
}

TrackEntry* AnimationState::addAnimation(int track, const char* name, bool loop, float delay) {
    const Animation* animation = data_->findAnimation(name);
    if (!animation || track < 0 || track >= kMaxTracks) return nullptr;
    TrackEntry* last = getCurrent(track);
    if (!last) {
        TrackEntry* entry = setAnimation(track, animation, loop);
        // A negative track time acts as the delay on an empty track: with delay 0.5 the entry
        // begins at -0.5, animationTime() gives 0 and advance() reports no keys until the time
        // reaches 0.
        entry->trackTime = -std::max(0.f, delay);
        return entry;
    }
    int queued = 0;
    while (last->next) last = last->next.get(), ++queued;
    if (queued >= kMaxQueued) return nullptr;
    std::unique_ptr<TrackEntry> entry = newEntry(track, animation, loop);
    // Starts the fade early enough to finish as the previous animation does: length 1 and mix 0.2
    // give 0.8 for delay 0, and 0.7 for delay -0.1. A mix longer than the animation counts as no
    // time left, not as negative time.
    if (delay <= 0) delay += std::max(0.f, last->animation->duration - getMix(last->animation, animation));
    entry->delay = std::max(0.f, delay);
    last->next = std::move(entry);
    return last->next.get();
}

void AnimationState::clearTrack(int track) {
    TrackEntry* current = getCurrent(track);
    if (!current) return;
    // The move leaves a null in the slot, so the other tracks keep their numbers. The entries
    // queued behind this one are freed with it.
    endEntry(std::move(tracks_[track]));
    drain();
}

void AnimationState::clearTracks() {
    for (size_t i = 0; i < tracks_.size(); ++i) {
        if (tracks_[i]) endEntry(std::move(tracks_[i]));
    }
    // Must come before drain(): a callback that sets an animation then fills an empty list, and
    // its new entry is not wiped out.
    tracks_.clear();
    drain();
}

// The new entry fades in over the current one, which keeps playing underneath until the mix is
// done. A fade already under way is cut short: only the newest pose is faded from.
void AnimationState::replaceCurrent(int track, std::unique_ptr<TrackEntry> entry) {
    std::unique_ptr<TrackEntry> previous = std::move(tracks_[track]);
    if (previous) {
        // Listeners see Interrupt for the old entry, End for whatever it was still fading from,
        // then Start for the new one. Without a mix the old entry's own End comes before that
        // Start; with a mix it comes later, when update() finishes the fade.
        queue(StateEvent::Interrupt, *previous);
        endEntry(std::move(previous->mixingFrom));
        entry->mixDuration = getMix(previous->animation, entry->animation);
        // From here the new entry owns the old one. Since the old one's own mixingFrom was just
        // ended, a fade is never more than two entries deep.
        if (entry->mixDuration > 0) entry->mixingFrom = std::move(previous);
        else endEntry(std::move(previous));
    }
    queue(StateEvent::Start, *entry);
    tracks_[track] = std::move(entry);
}

// Queued entries never started: they go without a word.
void AnimationState::endEntry(std::unique_ptr<TrackEntry> entry) {
    if (!entry) return;
    // The entry being faded from goes first, so its End is reported before the End of the entry
    // that replaced it.
    endEntry(std::move(entry->mixingFrom));
    queue(StateEvent::End, *entry);
}

void AnimationState::update(float delta) {
    delta *= timeScale_;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        TrackEntry* current = tracks_[i].get();
        if (!current) continue;
        const float step = delta * current->timeScale;
        // Runs before the switch below, so keys the old entry passed in this step are reported
        // ahead of its Interrupt.
        advance(*current, step, true);
        if (current->next && current->trackTime >= current->next->delay) {
            std::unique_ptr<TrackEntry> next = std::move(current->next);
            // Time past the switching point belongs to the new entry: with delay 0.8 and track
            // time 0.85, it starts 0.05 into both its animation and its fade.
            const float overflow = current->trackTime - next->delay;
            replaceCurrent(static_cast<int>(i), std::move(next));
            // replaceCurrent() has moved the old entry into the fade or destroyed it, so the
            // pointer must be read again.
            current = tracks_[i].get();
            advance(*current, overflow, true);
            current->mixTime = overflow;
        } else if (TrackEntry* from = current->mixingFrom.get()) {
            // The outgoing entry moves by the current entry's step, whatever its own time scale,
            // and with fire false it reports no more keys or completions.
            advance(*from, step, false);
            current->mixTime += step;
        }
        // Checked after both branches, so an overflow longer than the mix ends the fade in the
        // same update.
        if (current->mixingFrom && current->mixTime >= current->mixDuration) endEntry(std::move(current->mixingFrom));
    }
    drain();
}

void AnimationState::advance(TrackEntry& entry, float delta, bool fire) {
    const float last = entry.trackTime;
    entry.trackTime += delta;
    if (!fire || entry.trackTime < 0) return;
    // The first report passes -1 instead of the last time, so that keys at time 0 are included.
    // Later ones continue from where the previous report stopped.
    fireKeys(entry, entry.keysFired ? last : -1.f, entry.trackTime);
    entry.keysFired = true;
}

// Events and completions passed between two track times (last < 0: from the very start).
void AnimationState::fireKeys(const TrackEntry& entry, float last, float now) {
    const Animation& animation = *entry.animation;
    const float duration = animation.duration;
    const bool fromStart = last < 0;
    keys_.clear();
    // Zero-length animations are handled here even when looping, as the loop arithmetic below
    // divides by the duration. They complete once, on the first report.
    if (duration <= 0 || !entry.loop) {
        const float end = duration <= 0 ? 0.f : std::min(now, duration);
        if (fromStart || last < duration) collectEvents(animation, fromStart ? -1.f : last, end, keys_);
        for (const EventKey* key : keys_) queue(StateEvent::Event, entry, 0, key);
        // Fires only on the step that crosses the end; later steps have last >= duration.
        if ((fromStart || last < duration) && now >= duration) queue(StateEvent::Complete, entry, 1);
        return;
    }
    // With duration 1, going from 2.3 to 3.2 gives loops 2 and 3: keys after 0.3 up to 1, Complete
    // with count 3, then keys from the start up to 0.2.
    const double firstLoop = fromStart ? 0 : std::floor(last / duration);
    const double lastLoop = std::floor(now / duration);
    float from = fromStart ? -1.f : static_cast<float>(last - firstLoop * duration);
    int reported = 0;
    // After a jump from 0.5 to 10.2 with duration 1, completions 1 to 4 are reported with their
    // events, loops in between are dropped, and the last partial loop is still collected below.
    for (double loop = firstLoop; loop < lastLoop && reported < kMaxLoopsPerStep; ++loop, ++reported) {
        collectEvents(animation, from, duration, keys_);
        for (const EventKey* key : keys_) queue(StateEvent::Event, entry, 0, key);
        keys_.clear();
        // The limit keeps the cast within the range of int.
        queue(StateEvent::Complete, entry, static_cast<int>(std::min(loop + 1, 1e9)));
        from = -1.f;   // the next loop starts at 0
    }
    collectEvents(animation, from, static_cast<float>(now - lastLoop * duration), keys_);
    for (const EventKey* key : keys_) queue(StateEvent::Event, entry, 0, key);
}

void AnimationState::apply(Skeleton& skeleton) {
    skeleton.setToSetupPose();
    for (const auto& track : tracks_) {
        if (track) applyEntry(*track, skeleton);
    }
}

void AnimationState::applyEntry(TrackEntry& entry, Skeleton& skeleton) {
    TrackEntry* from = entry.mixingFrom.get();
    if (!from || entry.mixDuration <= 0) {
        applyAnimation(*entry.animation, skeleton, entry.animationTime(), 1.f);
        return;
    }
    // The pose of each entry over what the lower tracks made, then blended. The entry fading out
    // gives only bone values and colours.
    capture(skeleton, basePose_, baseColors_);
    // capture() saves only bones and colours. Attachments and draw order are kept here, since
    // posing the outgoing entry may change them and restore() must put them back.
    baseAttachments_.resize(skeleton.slots().size());
    for (size_t i = 0; i < baseAttachments_.size(); ++i) baseAttachments_[i] = skeleton.slots()[i].attachment;
    baseDrawOrder_ = skeleton.drawOrder();
    applyAnimation(*from->animation, skeleton, from->animationTime(), 1.f);
    capture(skeleton, fromPose_, fromColors_);
    // The incoming entry has to be posed over the lower tracks. Without this, whatever it does not
    // animate would keep the outgoing entry's values.
    restore(skeleton);
    applyAnimation(*entry.animation, skeleton, entry.animationTime(), 1.f);
    std::vector<Bone>& bones = skeleton.bones();
    std::vector<Slot>& slots = skeleton.slots();
    // The division is guarded by the mixDuration test at the top. A mix time of 0.05 out of 0.2
    // gives t = 0.25, still mostly the outgoing pose.
    const float t = std::clamp(entry.mixTime / entry.mixDuration, 0.f, 1.f);
    for (size_t i = 0; i < bones.size(); ++i) {
        const BonePose& f = fromPose_[i];
        Bone& b = bones[i];
        b.x = lerp(f.x, b.x, t), b.y = lerp(f.y, b.y, t);
        // Turns the short way: from 170 to -170 the difference -340 wraps to 20, so t = 0.25 gives
        // 175 instead of swinging back through 0.
        b.rotation = f.rotation + wrapDegrees(b.rotation - f.rotation) * t;
        b.scaleX = lerp(f.scaleX, b.scaleX, t), b.scaleY = lerp(f.scaleY, b.scaleY, t);
        b.shearX = lerp(f.shearX, b.shearX, t), b.shearY = lerp(f.shearY, b.shearY, t);
    }
    for (size_t i = 0; i < slots.size(); ++i) {
        const Color& f = fromColors_[i];
        Color& c = slots[i].color;
        c = Color{lerp(f.r, c.r, t), lerp(f.g, c.g, t), lerp(f.b, c.b, t), lerp(f.a, c.a, t)};
    }
}

// Valid only after the base buffers were filled from this same skeleton, because they are indexed
// by its bone and slot counts.
void AnimationState::restore(Skeleton& skeleton) const {
    std::vector<Bone>& bones = skeleton.bones();
    for (size_t i = 0; i < bones.size(); ++i) {
        const BonePose& p = basePose_[i];
        Bone& b = bones[i];
        b.x = p.x, b.y = p.y, b.rotation = p.rotation, b.scaleX = p.scaleX, b.scaleY = p.scaleY;
        b.shearX = p.shearX, b.shearY = p.shearY;
    }
    std::vector<Slot>& slots = skeleton.slots();
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].color = baseColors_[i];
        slots[i].attachment = baseAttachments_[i];
    }
    skeleton.drawOrder() = baseDrawOrder_;
}

void AnimationState::capture(const Skeleton& skeleton, std::vector<BonePose>& bones, std::vector<Color>& colors) const {
    // The buffers are members kept between frames, so once they are large enough resizing does not
    // allocate.
    bones.resize(skeleton.bones().size());
    for (size_t i = 0; i < bones.size(); ++i) {
        const Bone& b = skeleton.bones()[i];
        bones[i] = BonePose{b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.shearX, b.shearY};
    }
    colors.resize(skeleton.slots().size());
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = skeleton.slots()[i].color;
}

void AnimationState::queue(StateEvent::Type type, const TrackEntry& entry, int loopCount, const EventKey* key) {
    StateEvent event;
    event.type = type;
    event.track = entry.track;
    // The event copies what it needs and keeps no pointer to the entry, which may be destroyed
    // before the listener is called.
    event.animation = entry.animation;
    event.loopCount = loopCount;
    event.key = key;
    event.event = key ? &data_->events[key->event] : nullptr;
    pending_.push_back(event);
}

// Callbacks may change the state (and queue more): they are made in order, from a copy.
void AnimationState::drain() {
    // A callback that changes the state gets here again. Its events stay in pending_ for the outer
    // loop, which delivers them after the current batch.
    if (draining_) return;
    draining_ = true;
    while (!pending_.empty()) {
        std::vector<StateEvent> batch;
        // Leaves pending_ empty, so events queued by a callback cannot invalidate the loop over
        // the batch.
        batch.swap(pending_);
        for (const StateEvent& event : batch) {
            if (listener_) listener_(event);
        }
    }
    draining_ = false;
}

}  // namespace skel2d
}  // namespace gx
