// Skeleton files, key-frame search and interpolation, animation states, and the bone matrices an
// entity skins with, checked against poses computed here with GLM from the same key frames.
#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/base/log.h"
#include "mesh/animation_state.h"
#include "mesh/model_mesh.h"
#include "mesh/model_skeleton.h"
#include "mesh/skeleton_instance.h"
#include "model_files.h"

using namespace gx;
using namespace modeltest;

namespace {

// The sine and cosine of 45 degrees, so the z and w of a quaternion that turns 90 degrees about z.
// armSkeleton() writes the same literal into its bent key.
constexpr float kHalf = 0.70710678f;

// Compares element by element within an absolute 1e-4. GLM indexes the column first, so a failure
// labelled [3][1] is the y of the translation.
void expectNear(const Mat4& actual, const Mat4& expected, const char* what) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(actual[c][r], expected[c][r], 1e-4f) << what << " [" << c << "][" << r << "]";
    }
}

// A bone's skinning matrix the textbook way: its pose times the inverse of its binding pose.
Mat4 poseTimesInverseBind(Vec3 position, Quaternion orientation, float scale, Vec3 bindPosition,
                          Quaternion bindOrientation) {
    const Mat4 pose = glm::translate(Mat4(1.f), position) * glm::mat4_cast(orientation) *
                      glm::scale(Mat4(1.f), Vec3(scale));
    // The binding pose takes no scale, so this helper holds only for bones bound at scale 1, as
    // the ones in this file are.
    const Mat4 bind = glm::translate(Mat4(1.f), bindPosition) * glm::mat4_cast(bindOrientation);
    // Read from right to left: the inverse binding takes a vertex from model space into the bone's
    // space, then the pose puts it back where the bone is now. With pose and binding equal, the
    // product is the identity.
    return pose * glm::inverse(bind);
}

// Mixes component by component and then restores unit length; this is not a slerp, and the two
// differ except at the ends and halfway. It never flips a sign to take the shorter way round, so
// callers must pass quaternions with a non-negative dot product. For bind30 and bend that is cos
// 15 x cos 45, about 0.68. The Quaternion constructor takes w first, unlike the files, which store
// x y z w.
Quaternion normalisedMix(Quaternion a, Quaternion b, float f) {
    return glm::normalize(Quaternion(glm::mix(a.w, b.w, f), glm::mix(a.x, b.x, f), glm::mix(a.y, b.y, f),
                                      glm::mix(a.z, b.z, f)));
}

}  // namespace

TEST(SkeletonFile, TheHandMadeArmLoadsWithItsBindingPose) {
    ModelSkeleton skeleton("arm.skeleton", nullptr);
    presentBytes(skeleton, armSkeleton());
    ASSERT_TRUE(skeleton.IsOk());
    ASSERT_EQ(skeleton.getNumBones(), 2);
    EXPECT_EQ(skeleton.getBone(1)->position, Vec3(0, 40, 0));
    // The inverse of a binding at (0, 40, 0) without rotation is just the negated position.
    EXPECT_EQ(skeleton.getBone(1)->bindInversePosition, Vec3(0, -40, 0));
    ASSERT_EQ(skeleton.getNumAnimations(), 1);
    KAnimation* action = skeleton.getAnimation("action");
    // Stops the test here, because the lines below go through the pointer.
    ASSERT_NE(action, nullptr);
    EXPECT_FLOAT_EQ(action->getLength(), 2.f);
    ASSERT_EQ(action->getNumNodeTracks(), 2u);
    EXPECT_EQ(action->getNodeTrack(1)->getNumKeyFrames(), 2u);
    EXPECT_FLOAT_EQ(action->getNodeTrack(1)->getNodeKeyFrame(1)->rotation.z, kHalf);
    // One matrix for each of the two bones: the call gets a bare pointer and no size. No animation
    // has been applied, so pose times inverse binding must cancel to the identity for both.
    Mat4 matrices[2];
    skeleton._getBoneMatrices(matrices);
    expectNear(matrices[0], Mat4(1.f), "bone 0 in its binding pose");
    expectNear(matrices[1], Mat4(1.f), "bone 1 in its binding pose");
}

TEST(SkeletonFile, BrokenFilesFailWithAClearLineAndLeaveTheSkeletonEmpty) {
    // A valid bone with handle 0. Most cases start from it, so that the fault in the row is the
    // only reason for the load to fail.
    const Bone one{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    const Key still{0, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}};
    // Cut short by 20 bytes in the last case. A key frame chunk is a 6-byte header and 11 floats,
    // 50 bytes in all, so the cut takes the last five floats while the header still claims the
    // full length.
    const std::vector<unsigned char> arm = armSkeleton();
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        const char* line;
    };
    // Several rows put sound bones before the fault, for example the track of bone 7 after a good
    // bone 0. They show that whatever was already read is dropped again. The duplicate row fills
    // handles 0 to 3 first, so it has no gap as well.
    const Case cases[] = {
        {"bone handle 256", skeletonFile({one, {256, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}}, {}), "bone handle 256 above 255"},
        {"two bones with handle 3",
         skeletonFile({one, {1, {}, {0, 0, 0, 1}, {1, 1, 1}}, {2, {}, {0, 0, 0, 1}, {1, 1, 1}},
                       {3, {}, {0, 0, 0, 1}, {1, 1, 1}}, {3, {}, {0, 0, 0, 1}, {1, 1, 1}}},
                      {}),
         "bone handle 3 given twice"},
        {"a gap in the handles", skeletonFile({one, {2, {}, {0, 0, 0, 1}, {1, 1, 1}}}, {}), "no bone 1"},
        {"a track of a missing bone", skeletonFile({one}, {{"a", 1, {{7, {still}}}}}), "track of bone 7"},
        {"two tracks of one bone", skeletonFile({one}, {{"a", 1, {{0, {still}}, {0, {still}}}}}), "two tracks of bone 0"},
        {"a time that is not a number", skeletonFile({one}, {{"a", 1, {{0, {{NAN, {0, 0, 0, 1}, {}, {1, 1, 1}}}}}}}),
         "key frame with a value that is not a number"},
        {"a negative length", skeletonFile({one}, {{"a", -1, {}}}), "animation 'a' with a bad length"},
        {"the same animation twice", skeletonFile({one}, {{"a", 1, {}}, {"a", 1, {}}}), "animation 'a' given twice"},
        {"truncated in a key frame", std::vector<unsigned char>(arm.begin(), arm.end() - 20),
         "key frame past the end of the data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to exist before the bytes are presented, since loading is what writes the line. A
        // new one for each case keeps an earlier case's line from satisfying this one.
        LogCapture log;
        ModelSkeleton skeleton("broken.skeleton", nullptr);
        presentBytes(skeleton, c.bytes);
        EXPECT_EQ(skeleton.getNumBones(), 0);
        EXPECT_EQ(skeleton.getNumAnimations(), 0);
        EXPECT_TRUE(log.contains(c.line)) << (log.lines().empty() ? "no line" : log.lines().back());
        // The line must also name the resource, so that a reader of the log can tell which file
        // was bad.
        EXPECT_TRUE(log.contains("(broken.skeleton)"));
    }
}

// Keys around a time, with and without the animation's key index, on both paths.
TEST(KeyFrameSearch, FindsTheKeysAroundATimeAndWrapsPastTheLastKey) {
    // The length goes one second past the last key at 1, which leaves a stretch from 1 to 2 where
    // the track heads back to its first key.
    KAnimation animation("a", 2.f);
    NodeAnimationTrack* track = animation.createNodeTrack(0);
    track->createKeyFrame(1.f);
    track->createKeyFrame(0.f);   // inserted before: keys stay sorted
    // Gives the animation a key time, 0.7, at which the first track has no key, so the times of
    // the animation and of that track differ.
    NodeAnimationTrack* single = animation.createNodeTrack(1);
    single->createKeyFrame(0.7f);
    struct Case {
        float time;
        float firstTime, secondTime, fraction;
    };
    // Exactly on a key, both results are that key and the fraction is 0. At 1.5 the second key is
    // the one at 0, counted as if it stood at 2, so the fraction is (1.5 - 1) / (2 - 1) = 0.5.
    const Case cases[] = {
        {0.f, 0.f, 0.f, 0.f},    {0.25f, 0.f, 1.f, 0.25f}, {1.f, 1.f, 1.f, 0.f},
        {1.5f, 1.f, 0.f, 0.5f},  // from the key at 1 towards the key at 0 taken at 2
        {5.f, 1.f, 1.f, 0.f},    // length 2: time 1
    };
    for (const Case& c : cases) {
        for (bool indexed : {true, false}) {
            SCOPED_TRACE(std::to_string(c.time) + (indexed ? " with the key index" : " by search"));
            // The plain TimeIndex carries only the time; the one from the animation carries the
            // key index as well. Both must give the same keys and fraction.
            const TimeIndex index = indexed ? animation._getTimeIndex(c.time) : TimeIndex(c.time);
            KeyFrame* first = nullptr;
            KeyFrame* second = nullptr;
            const float f = track->getKeyFramesAtTime(index, &first, &second);
            ASSERT_NE(first, nullptr);
            EXPECT_FLOAT_EQ(first->time, c.firstTime);
            EXPECT_FLOAT_EQ(second->time, c.secondTime);
            EXPECT_NEAR(f, c.fraction, 1e-6f);
            single->getKeyFramesAtTime(index, &first, &second);
            EXPECT_FLOAT_EQ(first->time, 0.7f) << "one key is the key at every time";
            EXPECT_EQ(first, second);
        }
    }
}

// The arm at chosen times: the instance's matrices against GLM's pose x inverse binding pose for
// the key values interpolated here; and the skinned elbow and hand positions.
TEST(SkeletonInstance, BoneMatricesMatchPosesComputedIndependently) {
    // Bone 1 is bound turned 30 degrees about y, to make the binding inverse matter.
    const Quaternion bind30 = glm::angleAxis(glm::radians(30.f), Vec3(0, 1, 0));
    const Quaternion bend = glm::angleAxis(glm::radians(90.f), Vec3(0, 0, 1));
    const Bone shoulder{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    const Bone elbow{1, {0, 40, 0}, {bind30.x, bind30.y, bind30.z, bind30.w}, {1, 1, 1}};
    const Track upper{0, {{0, {0, 0, 0, 1}, {0, 0, 0}, {1, 1, 1}}, {1, {0, 0, 0, 1}, {5, 0, 0}, {2, 2, 2}}}};
    const Track lower{1,
                      {{0, {bind30.x, bind30.y, bind30.z, bind30.w}, {0, 40, 0}, {1, 1, 1}},
                       {1, {bend.x, bend.y, bend.z, bend.w}, {0, 50, 0}, {1, 1, 1}}}};
    ModelSkeleton skeleton("arm.skeleton", nullptr);
    presentBytes(skeleton, skeletonFile({shoulder, elbow}, {{"action", 2.f, {upper, lower}}}));
    // Gets no bytes: this test asks for bone matrices only and never skins a vertex.
    ModelMesh mesh("arm.mesh", nullptr);
    SkeletonInstance instance(&skeleton, &mesh);
    AnimationStateSet states;
    skeleton._initAnimationState(&states);
    AnimationState* action = states.getAnimationState("action");
    action->setEnabled(true);

    for (float time : {0.f, 0.25f, 1.f, 1.5f}) {
        SCOPED_TRACE(time);
        // The keys the track interpolates between, and how far: looping back to key 0 after 1 s.
        const float f = time <= 1.f ? time : (time - 1.f);
        const bool back = time > 1.f;
        // At 0.25 s the shoulder is at x 1.25 with scale 1.25. At 1.5 s it is halfway back, at x
        // 2.5 with scale 1.5.
        const Vec3 upperPos = back ? glm::mix(Vec3(5, 0, 0), Vec3(0), f) : glm::mix(Vec3(0), Vec3(5, 0, 0), f);
        const float upperScale = back ? glm::mix(2.f, 1.f, f) : glm::mix(1.f, 2.f, f);
        // The expected rotation is a normalised mix. The 0.25 s case is the one that would expose
        // a slerp, since at halfway both give the same result.
        const Quaternion lowerRot = back ? normalisedMix(bend, bind30, f) : normalisedMix(bind30, bend, f);
        const Vec3 lowerPos = back ? glm::mix(Vec3(0, 50, 0), Vec3(0, 40, 0), f) : glm::mix(Vec3(0, 40, 0), Vec3(0, 50, 0), f);

        action->setTimePosition(time);
        // Repeated after each change of time, before the matrices are read, because this call
        // hands the new state to the instance.
        instance.setAnimationState(states);
        Mat4 matrices[2];
        instance._getBoneMatrices(matrices);
        expectNear(matrices[0], poseTimesInverseBind(upperPos, Quaternion(1, 0, 0, 0), upperScale, Vec3(0), Quaternion(1, 0, 0, 0)),
                   "shoulder");
        // The shoulder's movement and scale do not enter here: skeletonFile() writes no parent
        // links, so each bone's keys are already in model space.
        expectNear(matrices[1], poseTimesInverseBind(lowerPos, lowerRot, 1.f, Vec3(0, 40, 0), bind30), "elbow");
    }
    // The instance's elbow was last posed at y 45, so a pose written into the shared skeleton
    // would show up here.
    EXPECT_EQ(skeleton.getBone(1)->position, Vec3(0, 40, 0)) << "the shared bones stay in the binding pose";
}

TEST(SkeletonInstance, EnabledWeightsAboveOneAreNormalised) {
    const Bone b0{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    const Bone b1{1, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    // Each animation moves its own bone by 10 along its own axis, so the weight that was really
    // applied to each can be read from one coordinate.
    ModelSkeleton skeleton("s.skeleton", nullptr);
    presentBytes(skeleton, skeletonFile({b0, b1}, {{"a", 1, {{0, {{0, {0, 0, 0, 1}, {10, 0, 0}, {1, 1, 1}}}}}},
                                                    {"b", 1, {{1, {{0, {0, 0, 0, 1}, {0, 10, 0}, {1, 1, 1}}}}}}}));
    ModelMesh mesh("s.mesh", nullptr);
    SkeletonInstance instance(&skeleton, &mesh);
    AnimationStateSet states;
    skeleton._initAnimationState(&states);
    struct Case {
        float a, b, boneA, boneB;
    };
    // Weights 1 and 1 add up to 2 and are divided by it, so each bone moves 10 x 0.5 = 5. Weights
    // 0.3 and 0.2 add up to 0.5, which is not above one, so they apply unchanged and give 3 and 2.
    for (const Case& c : {Case{1, 1, 5, 5}, Case{0.3f, 0.2f, 3, 2}}) {
        states.getAnimationState("a")->setEnabled(true);
        states.getAnimationState("b")->setEnabled(true);
        states.getAnimationState("a")->setWeight(c.a);
        states.getAnimationState("b")->setWeight(c.b);
        instance.setAnimationState(states);
        EXPECT_NEAR(instance.getBone(0)->position.x, c.boneA, 1e-5f);
        EXPECT_NEAR(instance.getBone(1)->position.y, c.boneB, 1e-5f);
    }
    // A blend mask scales one bone: a at weight 1 with bone 0 masked to 0.5.
    states.getAnimationState("b")->setEnabled(false);
    // With b disabled the sum is exactly 1 and nothing is divided, so the 5 expected below comes
    // from the mask alone: 10 x 1 x 0.5. Had b stayed on at 0.2, the sum would be 1.2.
    states.getAnimationState("a")->setWeight(1.f);
    // Two entries, one per bone, all starting at 1. The mask must exist before an entry is set.
    states.getAnimationState("a")->createBlendMask(2, 1.f);
    states.getAnimationState("a")->setBlendMaskEntry(0, 0.5f);
    instance.setAnimationState(states);
    EXPECT_NEAR(instance.getBone(0)->position.x, 5.f, 1e-5f);
}

TEST(AnimationState, TimeWrapsWhenLoopingAndClampsOtherwise) {
    AnimationStateSet set;
    AnimationState* state = set.createAnimationState("walk", 0, 2);
    struct Case {
        bool loop;
        float set, holds;
        bool ended;
    };
    // The length is 2. Looping, 5 wraps to 1 and -0.5 to 1.5, and the state never counts as ended.
    // Without looping, 5 stops at 2 and counts as ended, while -1 stops at 0 and does not.
    for (const Case& c : {Case{true, 5, 1, false}, Case{true, -0.5f, 1.5f, false}, Case{false, 5, 2, true},
                          Case{false, -1, 0, false}}) {
        state->setLoop(c.loop);
        state->setTimePosition(c.set);
        EXPECT_FLOAT_EQ(state->getTimePosition(), c.holds) << c.set << (c.loop ? " looping" : "");
        EXPECT_EQ(state->hasEnded(), c.ended);
    }
}

TEST(AnimationState, TheSetCountsChangesAndKeepsTheEnabledOrder) {
    AnimationStateSet set;
    AnimationState* a = set.createAnimationState("a", 0, 1);
    AnimationState* b = set.createAnimationState("b", 0, 1);
    // A name already taken gives null rather than the existing state.
    EXPECT_EQ(set.createAnimationState("a", 0, 1), nullptr);
    // Taken after the states are created; the checks below look only at how far the number moves
    // from here.
    const uint32_t before = set.getDirtyFrameNumber();
    a->setTimePosition(0.5f);
    EXPECT_EQ(set.getDirtyFrameNumber(), before) << "a disabled state changes nothing that is drawn";
    b->setEnabled(true);
    a->setEnabled(true);
    EXPECT_EQ(set.getDirtyFrameNumber(), before + 2);
    a->setTimePosition(0.75f);
    EXPECT_EQ(set.getDirtyFrameNumber(), before + 3);
    // The order is that of enabling, not of creation or name.
    EXPECT_EQ(set.GetEnabledAnimationStateList(), (std::list<AnimationState*>{b, a}));
    b->setEnabled(false);
    // Disabling takes b out of the list and enabling puts it at the back, so a now comes first.
    b->setEnabled(true);
    EXPECT_EQ(set.GetEnabledAnimationStateList(), (std::list<AnimationState*>{a, b}));

    a->createBlendMask(3, 0.25f);
    AnimationStateSet copy(set);
    AnimationState* copied = copy.getAnimationState("a");
    EXPECT_NE(copied, a);
    // Equal by value although the objects are distinct; the mask is compared separately on the
    // next line.
    EXPECT_TRUE(*copied == *a);
    EXPECT_EQ(*copied->getBlendMask(), std::vector<float>(3, 0.25f));
    ASSERT_EQ(copy.GetEnabledAnimationStateList().size(), 2u);
    EXPECT_EQ(copy.GetEnabledAnimationStateList().front(), copied) << "the copy's list points into the copy";

    LogCapture log;
    EXPECT_EQ(set.getAnimationState("run"), nullptr);
    EXPECT_TRUE(log.contains("No state found for animation named AnimationStateSet::getAnimationState"));
    // The mask has three entries, for handles 0 to 2, so 3 is the first handle past its end. The
    // log line carries the condition that failed.
    a->setBlendMaskEntry(3, 1.f);
    EXPECT_TRUE(log.contains("mBlendMask && mBlendMask->size() > boneHandle"));
}
