// The engine controls through the touch dispatcher, in a running scene: button events and states,
// the touch area scale, slider drags, the table view's drag, glide, bounce and stop callback, and
// the edit box's text and key input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/touch_dispatcher.h"
#include "engine/nodes/scene.h"
#include "engine/nodes/sprite.h"
#include "engine/ui/control_button.h"
#include "engine/ui/control_slider.h"
#include "engine/ui/control_switch.h"
#include "engine/ui/edit_box.h"
#include "engine/ui/scroll_view.h"
#include "ui_test_support.h"

namespace gx {
namespace {

// Each test puts controls into a running scene, feeds touches, text or keys to the director's
// event dispatcher as a device would, and checks the events the controls send back and the state
// they end in. The fixture starts an empty scene, and a helper places a control at a known corner,
// so the points touched can be worked out by hand. Input takes effect during the dispatch call
// itself, while layout and the glide of a table need frames, so tests run a frame after building
// their controls and before touching them.
class ControlTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        scene = Scene::create();
        director->runWithScene(scene);
        frame();
    }
    EventDispatcher* touches() const { return director->getEventDispatcher(); }
    // Both halves use touch id 1 with no frame between them, so a tap must not be sent while
    // another touch with id 1 is still down. The point is in scene coordinates with y upward, like
    // the origin given to `place`.
    void tap(Vec2 at) {
        touches()->dispatchTouch(GLView::kTouchBegan, 1, at);
        touches()->dispatchTouch(GLView::kTouchEnded, 1, at);
    }
    // A control of a given size placed with its bottom left corner at `origin`.
    template <class T>
    T* place(T* control, Vec2 origin) {
        control->setAnchorPoint(Vec2(0, 0));
        control->setPosition(origin);
        scene->addChild(control);
        return control;
    }
    Scene* scene = nullptr;
};

TEST_F(ControlTest, ButtonSendsItsEventsAndSwallowsTheTouch) {
    // Both buttons cover the same rectangle. The one added later lies in front and is offered the
    // touch first, so the order of the two `place` calls decides which one is `front`.
    auto* back = place(ControlButton::create(), Vec2(100, 100));
    back->setPreferredSize(Size(100, 40));
    back->setZoomOnTouchDown(false);
    auto* front = place(ControlButton::create(), Vec2(100, 100));
    front->setPreferredSize(Size(100, 40));
    front->setZoomOnTouchDown(false);
    frame();
    std::vector<int> events, backEvents;
    front->addTargetWithActionForControlEvents([&](Control*, int e) { events.push_back(e); }, 0x1FF);
    back->addTargetWithActionForControlEvents([&](Control*, int e) { backEvents.push_back(e); }, 0x1FF);

    touches()->dispatchTouch(GLView::kTouchBegan, 1, Vec2(150, 120));
    EXPECT_TRUE(front->isHighlighted());
    EXPECT_EQ(front->getState(), Control::kStateHighlighted);
    // x = 400 is well past the right edge at 200. The drag out sends its exit event once, and the
    // release out there then counts as outside.
    touches()->dispatchTouch(GLView::kTouchMoved, 1, Vec2(400, 120));   // drags out
    EXPECT_FALSE(front->isHighlighted());
    touches()->dispatchTouch(GLView::kTouchEnded, 1, Vec2(400, 120));
    tap(Vec2(150, 120));
    EXPECT_EQ(events, (std::vector<int>{Control::kEventTouchDown, Control::kEventDragExit, Control::kEventTouchUpOutside,
                                        Control::kEventTouchDown, Control::kEventTouchUpInside}));
    EXPECT_TRUE(backEvents.empty());   // the front button swallowed every touch

    front->setEnabled(false);
    tap(Vec2(150, 120));
    // The two events are the press and the release of the one tap. They reach the back button only
    // now, because the disabled button in front no longer claims the touch.
    EXPECT_EQ(backEvents.size(), 2u);   // a disabled button lets the touch through
    EXPECT_EQ(front->getState(), Control::kStateDisabled);
}

TEST_F(ControlTest, TouchRectScaleGrowsTheAreaAboutTheCentre) {
    auto* button = place(ControlButton::create(), Vec2(200, 200));
    button->setPreferredSize(Size(100, 40));
    frame();
    int downs = 0;
    button->addTargetWithActionForControlEvents([&](Control*, int) { ++downs; }, Control::kEventTouchDown);
    // The button covers x 200 to 300 and y 200 to 240, so this point misses it. It would lie
    // inside the doubled area, which shows that the scale is not in force yet.
    tap(Vec2(160, 190));   // 40 left of it, 10 below
    EXPECT_EQ(downs, 0);
    // Doubling 100 by 40 about the centre (250, 220) gives x 150 to 350 and y 180 to 260. The next
    // tap is one point inside the lower left corner of that area, and the one after it is one
    // point outside its left edge.
    button->setTouchRectScale(2);
    tap(Vec2(151, 181));
    EXPECT_EQ(downs, 1);
    tap(Vec2(149, 220));   // past 50 to the left
    EXPECT_EQ(downs, 1);
}

TEST_F(ControlTest, ButtonSizesItsBackgroundToTheTitleAndRunsTheTouchDownHook) {
    auto* button = place(ControlButton::create(), Vec2(0, 0));
    button->setTitleForState("A fairly long title", Control::kStateNormal);
    button->setAdjustBackgroundImage(true);
    auto* background = Sprite::create("box.png");
    ASSERT_NE(background, nullptr);
    button->setBackgroundSpriteForState(background, Control::kStateNormal);
    frame();
    const Size title = button->getTitleLabelForState(1)->getContentSize();
    EXPECT_EQ(button->getContentSize().width, title.width + 16);   // margins 8 on each side
    EXPECT_TRUE(background->isVisible());
    int sounds = 0;
    // The hook is static and shared by all buttons, and this one holds a reference to the local
    // counter. It has to be cleared before the test returns, or a later button press would call
    // into a dead stack frame.
    ControlButton::setTouchDownHook([&] { ++sounds; });
    button->setAudioOnTouchDown(true);
    tap(Vec2(5, 5));
    ControlButton::setTouchDownHook(nullptr);
    EXPECT_EQ(sounds, 1);
}

TEST_F(ControlTest, SliderFollowsTheDragWithinItsRange) {
    auto* slider = place(ControlSlider::create(Sprite::create("box.png"), Sprite::create("box.png"), Sprite::create("box.png")),
                         Vec2(100, 100));
    slider->setMinimumValue(0);
    slider->setMaximumValue(100);
    frame();
    // The values expected below rest on this width. The track runs from x = 100 to 140, so 110
    // gives 10 / 40 of the range, 25, and 130 gives 30 / 40, 75.
    ASSERT_EQ(slider->getContentSize().width, 40);
    std::vector<float> values;
    slider->addTargetWithActionForControlEvents([&](Control* c, int) { values.push_back(static_cast<ControlSlider*>(c)->getValue()); },
                                                Control::kEventValueChanged);
    touches()->dispatchTouch(GLView::kTouchBegan, 1, Vec2(110, 110));
    touches()->dispatchTouch(GLView::kTouchMoved, 1, Vec2(130, 110));
    touches()->dispatchTouch(GLView::kTouchMoved, 1, Vec2(500, 110));   // past the end: held at 100
    touches()->dispatchTouch(GLView::kTouchEnded, 1, Vec2(500, 110));
    // The press alone already moves the slider to 25. The release at the same point as the last
    // move adds no fourth value.
    EXPECT_EQ(values, (std::vector<float>{25, 75, 100}));
    slider->setMaximumAllowedValue(60);
    slider->setValue(90);
    EXPECT_EQ(slider->getValue(), 60);
}

TEST_F(ControlTest, SwitchTogglesOnRelease) {
    auto* toggle = place(ControlSwitch::create(Sprite::create("box.png"), Sprite::create("box.png"), Sprite::create("box.png"),
                                              Sprite::create("box.png")),
                         Vec2(300, 300));
    frame();
    int changes = 0;
    toggle->addTargetWithActionForControlEvents([&](Control*, int) { ++changes; }, Control::kEventValueChanged);
    tap(Vec2(310, 310));
    // One tap turns the switch off, so a newly created switch must start out on.
    EXPECT_FALSE(toggle->isOn());
    EXPECT_EQ(changes, 1);
}

TEST_F(ControlTest, TableViewScrollsGlidesBouncesAndTellsWhenItStops) {
    auto* table = place(TableView::create(Size(200, 200)), Vec2(100, 100));
    table->setCellSize(Size(200, 50));
    table->setNumberOfCells(10);   // 500 high in a 200 high view
    frame();
    // The offset runs from 200 - 500 = -300, where the first cell shows at the top, to 0, where
    // the last cell shows at the bottom.
    EXPECT_EQ(table->getContentOffset(), Vec2(0, -300));   // the first cell at the top
    int stops = 0;
    table->setStopCallback([&](ScrollView*) { ++stops; });

    touches()->dispatchTouch(GLView::kTouchBegan, 1, Vec2(150, 150));
    // The first move repeats the starting point and adds no distance. The five that follow add 20
    // each, which takes the offset from -300 to -200.
    for (int y = 150; y <= 250; y += 20) touches()->dispatchTouch(GLView::kTouchMoved, 1, Vec2(150, float(y)));
    EXPECT_EQ(table->getContentOffset(), Vec2(0, -200));   // followed the finger upward by 100
    touches()->dispatchTouch(GLView::kTouchEnded, 1, Vec2(150, 250));
    EXPECT_TRUE(table->isMoving());
    // The frame limit keeps the test from hanging if the table never comes to rest. The check
    // after the loop then fails instead.
    for (int i = 0; i < 400 && table->isMoving(); ++i) frame();
    EXPECT_FALSE(table->isMoving());
    EXPECT_EQ(stops, 1);
    const float glided = table->getContentOffset().y;
    EXPECT_GT(glided, -200.f);   // went on after the release
    EXPECT_LE(glided, 0.f);

    // Dragged past the top edge, it bounces back to the edge and stops there.
    touches()->dispatchTouch(GLView::kTouchBegan, 2, Vec2(150, 150));
    touches()->dispatchTouch(GLView::kTouchMoved, 2, Vec2(150, 50));
    touches()->dispatchTouch(GLView::kTouchMoved, 2, Vec2(150, 50));
    touches()->dispatchTouch(GLView::kTouchEnded, 2, Vec2(150, 50));
    for (int i = 0; i < 400 && table->isMoving(); ++i) frame();
    // The resting place must be exactly the edge value, not merely close to it. The stop count
    // rises by one for the whole movement, however many phases it had.
    EXPECT_EQ(table->getContentOffset(), Vec2(0, -300));
    EXPECT_EQ(stops, 2);
}

TEST_F(ControlTest, EditBoxTakesTextAndKeysWhileFocused) {
    auto* box = place(EditBox::create(Size(200, 40), Sprite::create("box.png")), Vec2(100, 400));
    box->setMaxLength(8);
    frame();
    std::vector<std::string> events;
    box->setHandler([&](const std::string& e, EditBox*) { events.push_back(e); });
    touches()->dispatchText("ignored");   // not focused yet
    tap(Vec2(150, 420));
    EXPECT_TRUE(box->isEditing());
    // The escape \xA9 ends at the letter l because l is no hex digit. A letter from a to f there
    // would be read as part of the escape and change the byte.
    touches()->dispatchText("h\xC3\xA9llo");   // five characters, one of two bytes
    touches()->dispatchText(" world");
    // Five characters are in the box and the limit is eight, so only the first three of " world"
    // fit. The text is then nine bytes long, which shows that the limit counts characters and not
    // bytes.
    EXPECT_EQ(box->getText(), "h\xC3\xA9llo wo");   // cut at eight characters
    touches()->dispatchKey(EventListenerKeyboard::kKeyBackspace, true);
    touches()->dispatchKey(EventListenerKeyboard::kKeyBackspace, true);
    touches()->dispatchKey(EventListenerKeyboard::kKeyBackspace, true);
    touches()->dispatchKey(EventListenerKeyboard::kKeyBackspace, true);
    touches()->dispatchKey(EventListenerKeyboard::kKeyBackspace, true);
    // The five backspaces take off o, w, the space, o and l, leaving three characters.
    EXPECT_EQ(box->getText(), "h\xC3\xA9l");
    touches()->dispatchKey(EventListenerKeyboard::kKeyReturn, true);
    EXPECT_FALSE(box->isEditing());
    // The seven changes are two from the typed texts and five from the backspaces. The text sent
    // before the focus left no entry, and return is reported before the editing ends.
    EXPECT_EQ(events, (std::vector<std::string>{"began", "changed", "changed", "changed", "changed", "changed", "changed",
                                                "changed", "return", "ended"}));
    // No expectation follows. The step passes if the box can switch to password display with text
    // in it and get through a frame.
    box->setInputFlag(EditBox::kFlagPassword);
    frame();
}

}  // namespace
}  // namespace gx
