// Check buttons and radio buttons through the touch dispatcher, in a running scene: toggling and
// its layout, radio groups per parent (a seeded random sequence of touches, selections, group
// changes and reparenting checked against a model after every step), the radio push button's
// release inside and outside, its touch-down hook and listener, the manager's lifetime, and
// controls laying themselves out again when the UI sprites they show arrive.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "csprite/scale9_sprite_ui.h"
#include "csprite/sprite_ui.h"
#include "engine/core/touch_dispatcher.h"
#include "engine/render/gl_program.h"
#include "engine/nodes/label.h"
#include "engine/nodes/scale9_sprite.h"
#include "engine/nodes/scene.h"
#include "engine/nodes/sprite.h"
#include "ui/control_radio_button.h"
#include "ui/layout_auxiliary.h"
#include "ui/style_manager.h"
#include "ui_test_support.h"

namespace gx {
namespace {

class RadioTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        scene = Scene::create();
        director->runWithScene(scene);
        frame();
    }
    EventDispatcher* touches() const { return director->getEventDispatcher(); }
    void tap(Vec2 at) {
        touches()->dispatchTouch(GLView::kTouchBegan, 1, at);
        touches()->dispatchTouch(GLView::kTouchEnded, 1, at);
    }
    // The centre of a control's box, in the scene.
    static Vec2 centreOf(Control* control) {
        const Size size = control->getContentSize();
        return control->convertToWorldSpace(Vec2(size.width / 2, size.height / 2));
    }
    template <class T>
    T* place(T* control, Node* parent, Vec2 origin) {
        control->setAnchorPoint(Vec2(0, 0));
        control->setPosition(origin);
        parent->addChild(control);
        return control;
    }
    // A box of 40 x 20 (box.png) with a title beside it.
    static ControlCheckButton* makeCheck(const std::string& title) {
        return ControlCheckButton::create(Label::create(title, 20), Sprite::create("box.png"),
                                          Sprite::create("box.png"));
    }
    static ControlRadioButton* makeRadio() {
        return ControlRadioButton::create(Label::create("", 20), Sprite::create("box.png"), Sprite::create("box.png"));
    }
    void record(Control* control) {
        std::vector<int>* events = &eventLog[control];
        control->addTargetWithActionForControlEvents([events](Control*, int e) { events->push_back(e); }, 0x1FF);
    }

    Scene* scene = nullptr;
    std::map<Control*, std::vector<int>> eventLog;
};

TEST_F(RadioTest, CheckButtonTogglesOnTouchAndLaysOutBoxTitleAndMark) {
    ControlCheckButton* check = place(makeCheck("Music"), scene, Vec2(100, 100));
    check->setTextInterval(10);
    check->setTitleColorForState(Color4B{255, 0, 0, 128}, Control::kStateNormal);
    record(check);
    frame();
    Node* box = check->getBackgroundSprite();
    auto* title = dynamic_cast<Label*>(check->getTitleLabel());
    ASSERT_TRUE(box && title);
    EXPECT_EQ(box->getPosition(), Vec2(20, 10));   // centred on its own size
    EXPECT_EQ(title->getPosition(), Vec2(50, 10));   // box width + interval, box centre
    EXPECT_EQ(title->getString(), "Music");
    EXPECT_EQ(title->getOpacity(), 128);
    const Size size = check->getContentSize();
    EXPECT_FLOAT_EQ(size.width, 50 + title->getContentSize().width);
    EXPECT_FLOAT_EQ(size.height, std::max(20.f, title->getContentSize().height));
    EXPECT_FALSE(check->getSelectedSprite()->isVisible());

    tap(centreOf(check));
    EXPECT_TRUE(check->isSelected());
    EXPECT_EQ(check->getState(), Control::kStateSelected);
    frame();
    EXPECT_TRUE(check->getSelectedSprite()->isVisible());
    EXPECT_EQ(check->getSelectedSprite()->getPosition(), Vec2(20, 10));

    tap(centreOf(check));   // a selected check button deselects, and says so
    EXPECT_FALSE(check->isSelected());
    EXPECT_EQ(check->getState(), Control::kStateNormal);
    EXPECT_EQ(eventLog[check], (std::vector<int>{Control::kEventValueChanged, Control::kEventValueChanged}));

    // Not accepted: outside, disabled, hidden parent; setSelected sends nothing.
    tap(Vec2(95, 95));
    check->setEnabled(false);
    tap(centreOf(check));
    check->setEnabled(true);
    Node* holder = Node::create();
    scene->addChild(holder);
    ControlCheckButton* hidden = place(makeCheck("Hidden"), holder, Vec2(600, 100));
    record(hidden);
    holder->setVisible(false);
    frame();
    tap(Vec2(620, 110));
    check->setSelected(true);
    EXPECT_EQ(eventLog[check].size(), 2u);
    EXPECT_TRUE(eventLog[hidden].empty());
    EXPECT_FALSE(hidden->isSelected());
}

TEST_F(RadioTest, CheckButtonStatesFallBackToTheNormalState) {
    ControlCheckButton* check = place(makeCheck("Sound"), scene, Vec2(300, 300));
    Sprite* selectedBox = Sprite::create("box.png");
    check->setBackgroundSpriteForState(selectedBox, Control::kStateSelected);
    check->setTitleForState("Sound on", Control::kStateSelected);
    frame();
    EXPECT_EQ(check->getCurrentTitle(), "Sound");
    EXPECT_EQ(check->getTitleForState(Control::kStateDisabled), "Sound");   // no entry: the normal one
    check->setSelected(true);
    frame();
    EXPECT_EQ(check->getBackgroundSprite(), selectedBox);
    EXPECT_TRUE(selectedBox->isVisible());
    EXPECT_FALSE(check->getBackgroundSpriteForState(Control::kStateNormal)->isVisible());
    EXPECT_EQ(dynamic_cast<Label*>(check->getTitleLabel())->getString(), "Sound on");

    // Whatever changes the look lays the button out once more before the next draw.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"state", [&] { check->setEnabled(false); }},
        {"title", [&] { check->setTitleForState("Muted", Control::kStateDisabled); }},
        {"box", [&] { check->setBackgroundSpriteForState(Sprite::create("box.png"), Control::kStateDisabled); }},
        {"mark", [&] { check->setSelectedSprite(Sprite::create("box.png")); }},
        {"gap", [&] { check->setTextInterval(9); }},
        {"size", [&] { check->setContentSize(Size(10, 10)); }},
    };
    for (const auto& [what, change] : changes) {
        frame();
        ASSERT_FALSE(check->isLayoutNeeded()) << what;
        change();
        EXPECT_TRUE(check->isLayoutNeeded()) << what;
    }
    frame();
    EXPECT_EQ(dynamic_cast<Label*>(check->getTitleLabel())->getString(), "Muted");
    EXPECT_EQ(check->getBackgroundSprite(), check->getBackgroundSpriteForState(Control::kStateDisabled));

}

TEST_F(RadioTest, ColourEffectGreysBoxesAndBackgrounds) {
    GLProgramState* grey = GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_POSITION_TEXTURE_GRAY);
    ASSERT_NE(grey, nullptr);
    ControlCheckButton* check = place(makeCheck("Locked"), scene, Vec2(100, 100));
    check->setSelected(true);
    check->setEffect(Scale9Sprite::kEffectGray);
    frame();
    EXPECT_EQ(static_cast<Sprite*>(check->getBackgroundSprite())->getGLProgramState(), grey);
    EXPECT_EQ(static_cast<Sprite*>(check->getSelectedSprite())->getGLProgramState(), grey);
    check->setEffect(Scale9Sprite::kEffectNone);
    frame();
    EXPECT_NE(static_cast<Sprite*>(check->getBackgroundSprite())->getGLProgramState(), grey);

    ControlButton* button = place(ControlButton::create(), scene, Vec2(300, 100));
    Scale9Sprite* before = Scale9Sprite::create("box.png");
    button->setBackgroundSpriteForState(before, Control::kStateNormal);
    button->setEffect(Scale9Sprite::kEffectGray);
    Scale9Sprite* after = Scale9Sprite::create("box.png");
    button->setBackgroundSpriteForState(after, Control::kStateHighlighted);
    EXPECT_EQ(before->getEffect(), Scale9Sprite::kEffectGray);
    EXPECT_EQ(after->getEffect(), Scale9Sprite::kEffectGray);
}

TEST_F(RadioTest, RadioGroupsAreExclusivePerParent) {
    Node* left = Node::create();
    Node* right = Node::create();
    right->setPosition(500, 0);
    scene->addChild(left);
    scene->addChild(right);
    ControlRadioButton* a = place(makeRadio(), left, Vec2(50, 50));
    ControlRadioButton* b = place(makeRadio(), left, Vec2(50, 150));
    ControlRadioButton* c = place(makeRadio(), right, Vec2(50, 50));
    for (Control* r : {a, b, c}) record(r);
    frame();

    tap(centreOf(a));
    tap(centreOf(c));   // same group, other parent: both stay
    EXPECT_TRUE(a->isSelected() && c->isSelected());
    tap(centreOf(b));   // the second of one parent deselects the first, without an event to it
    EXPECT_TRUE(b->isSelected());
    EXPECT_FALSE(a->isSelected());
    EXPECT_TRUE(c->isSelected());
    tap(centreOf(b));   // touching the chosen one keeps it and says nothing
    EXPECT_TRUE(b->isSelected());
    EXPECT_EQ(eventLog[a], std::vector<int>{Control::kEventValueChanged});
    EXPECT_EQ(eventLog[b], std::vector<int>{Control::kEventValueChanged});

    // Group change while selected: group 2's choice stays until this one is chosen again.
    a->setGroupID(2);
    a->setSelected(true);
    b->setGroupID(2);   // b is selected and moves into group 2 next to a
    EXPECT_TRUE(a->isSelected() && b->isSelected());
    b->setSelected(false);
    b->setSelected(true);
    EXPECT_FALSE(a->isSelected());
    EXPECT_EQ(a->getGroupID(), 2);

    // Alone in its group, selecting changes only itself; without a parent nothing else is touched.
    ControlRadioButton* loose = makeRadio();
    loose->setGroupID(2);
    loose->setSelected(true);
    EXPECT_TRUE(loose->isSelected() && b->isSelected());
}

// The radio rule as a model: choosing a button deselects every other chosen member of its group
// under the same parent; nothing else changes a selection.
TEST_F(RadioTest, RandomTouchesSelectionsGroupChangesAndMovesMatchTheModel) {
    constexpr int kButtons = 12, kParents = 3, kGroups = 3;
    std::vector<Node*> parents;
    for (int p = 0; p < kParents; ++p) {
        Node* parent = Node::create();
        parent->setPosition(360.f * p, 0);
        scene->addChild(parent);
        parents.push_back(parent);
    }
    struct Model {
        int parent, group;
        bool selected;
    };
    std::vector<ControlRadioButton*> buttons;
    std::vector<Model> model;
    for (int i = 0; i < kButtons; ++i) {
        ControlRadioButton* r = place(makeRadio(), parents[i % kParents], Vec2(40, 30 + 48.f * i));
        r->setGroupID(1 + i % kGroups);
        buttons.push_back(r);
        model.push_back({i % kParents, 1 + i % kGroups, false});
    }
    frame();
    const auto choose = [&](int i) {
        for (int j = 0; j < kButtons; ++j) {
            if (j != i && model[j].parent == model[i].parent && model[j].group == model[i].group) {
                model[j].selected = false;
            }
        }
        model[i].selected = true;
    };

    std::mt19937 random(20261225);
    for (int step = 0; step < 600; ++step) {
        const int i = static_cast<int>(random() % kButtons);
        const int action = static_cast<int>(random() % 6);
        ControlRadioButton* r = buttons[static_cast<size_t>(i)];
        std::string what;
        if (action <= 2) {   // touches are the common case
            // Touching the chosen one changes nothing, even where a move or a group change has
            // left two chosen side by side.
            what = model[i].selected ? "touch chosen" : "touch";
            tap(centreOf(r));
            if (!model[i].selected) choose(i);
        } else if (action == 3) {
            const bool on = random() % 3 != 0;
            what = on ? "select" : "deselect";
            r->setSelected(on);
            if (on) {
                if (!model[i].selected) choose(i);
            } else {
                model[i].selected = false;
            }
        } else if (action == 4) {
            const int group = 1 + static_cast<int>(random() % kGroups);
            what = "group " + std::to_string(group);
            r->setGroupID(group);
            model[i].group = group;
        } else {
            const int parent = static_cast<int>(random() % kParents);
            what = "move to " + std::to_string(parent);
            r->retain();
            r->removeFromParent();
            parents[static_cast<size_t>(parent)]->addChild(r);
            r->release();
            model[i].parent = parent;
        }
        frame();   // lays out moved buttons before they are touched
        for (int j = 0; j < kButtons; ++j) {
            ASSERT_EQ(buttons[static_cast<size_t>(j)]->isSelected(), model[j].selected)
                << "button " << j << " after step " << step << ": " << what << " on button " << i;
        }
        if (what == "touch") {   // choosing by touch leaves exactly one choice in its parent's group
            int chosen = 0;
            for (int j = 0; j < kButtons; ++j) {
                chosen += model[j].parent == model[i].parent && model[j].group == model[i].group &&
                          buttons[static_cast<size_t>(j)]->isSelected();
            }
            ASSERT_EQ(chosen, 1) << "step " << step;
        }
    }
}

TEST_F(RadioTest, ControlsLayOutAgainWhenTheirPicturesArrive) {
    startUILayer();   // no style list here; it installs the control base's pending-child hook
    ControlButton* button = place(ControlButton::create(), scene, Vec2(100, 100));
    Scale9SpriteUI* background = Scale9SpriteUI::createWithFile("box.png");
    button->setBackgroundSpriteForState(background, Control::kStateNormal);
    SpriteUI* box = SpriteUI::createWithFile("box.png");
    ControlCheckButton* check = place(ControlCheckButton::create(Label::create("", 20), box, nullptr), scene,
                                      Vec2(300, 100));
    frame();   // laid out before the pictures came
    ASSERT_FALSE(background->IsResOk() && box->IsResOk()) << "the pictures were meant to arrive later";
    ASSERT_TRUE(pumpUntil([&] { return background->IsResOk() && box->IsResOk(); }));
    frame();
    EXPECT_EQ(button->getContentSize(), Size(40, 20));
    EXPECT_FLOAT_EQ(check->getContentSize().width, 40 + 2);   // the box, the gap, an empty title
    EXPECT_EQ(box->getPosition(), Vec2(20, 10));

    // A control that went away before its picture came is not told.
    ControlButton* gone = ControlButton::create();
    Scale9SpriteUI* late = Scale9SpriteUI::createWithFile("box.png");
    late->retain();
    gone->setBackgroundSpriteForState(late, Control::kStateNormal);
    late->removeFromParent();
    AutoreleasePool::getInstance()->clear();   // the button goes
    ASSERT_TRUE(pumpUntil([&] { return late->IsResOk(); }));
    late->release();
}

TEST_F(RadioTest, LayoutFilesBuildRadioGroupsThatKeepOneChoice) {
    std::string xml = R"(<Layout><Window Type="UINode" Name="root">
  <Window Type="UIRadioButton" Name="a"><Property Name="Selected" Value="true"/></Window>
  <Window Type="UIRadioButton" Name="b"><Property Name="Selected" Value="true"/></Window>
  <Window Type="UIRadioButton" Name="c"><Property Name="GroupIDProperty" Value="5"/>
    <Property Name="Selected" Value="true"/></Window>
  <Window Type="UINode" Name="other">
    <Window Type="UIRadioButton" Name="d"><Property Name="Selected" Value="true"/></Window>
  </Window>
  <Window Type="UICheckButton" Name="e"><Property Name="Selected" Value="true"/></Window>
</Window></Layout>)";
    ControlLayoutAuxiliary* layout = ControlLayoutAuxiliary::create();
    layout->setPath("radio.layout");
    ASSERT_TRUE(layout->createLayoutAuxiliaryByData(reinterpret_cast<unsigned char*>(xml.data()),
                                                    static_cast<int>(xml.size())));
    const auto selected = [layout](const char* name) {
        return static_cast<Control*>(layout->getControl(name))->isSelected();
    };
    // Windows are attached before their properties apply: the later choice of a group wins.
    EXPECT_FALSE(selected("a"));
    EXPECT_TRUE(selected("b"));
    EXPECT_TRUE(selected("c"));   // another group
    EXPECT_TRUE(selected("d"));   // another parent
    EXPECT_TRUE(selected("e"));   // a check button is in no group
    // Styles go by control kind: a check button style fits a check button, a button style does not.
    const std::string styles = R"(<Styles>
  <Style CtrlName="UICheckButton" StyleName="row"><Property Name="TextInterval" Value="12"/></Style>
  <Style CtrlName="UIButton" StyleName="big"><Property Name="Zorder" Value="3"/></Style>
</Styles>)";
    StyleManager::sharePropManger()->loadStyleByData(styles.c_str(), static_cast<unsigned>(styles.size()));
    auto* e = static_cast<ControlCheckButton*>(layout->getControl("e"));
    EXPECT_FALSE(e->applyStyle());   // no style set
    e->setStyle("big");
    EXPECT_EQ(e->getLocalZOrder(), 0);
    EXPECT_FALSE(e->applyStyle());
    e->setStyle("row");
    EXPECT_EQ(e->getTextInterval(), 12);
    EXPECT_TRUE(e->applyStyle());
    // A check button needs a title node.
    EXPECT_EQ(ControlCheckButton::create(nullptr, Sprite::create("box.png"), nullptr), nullptr);
}

class CountingListener : public ControlRadioButtonExListener {
public:
    CountingListener(int* sizes, int* deleted) : sizes_(sizes), deleted_(deleted) {}
    ~CountingListener() override { ++*deleted_; }
    void onSizeChanged() override { ++*sizes_; }

private:
    int* sizes_;
    int* deleted_;
};

// Takes its button out of the scene when told of a layout (which runs while the scene is drawn).
class LeavingListener : public ControlRadioButtonExListener {
public:
    explicit LeavingListener(Node* button) : button_(button) {}
    void onSizeChanged() override { button_->removeFromParent(); }

private:
    Node* button_;
};

TEST_F(RadioTest, RadioPushButtonChoosesOnReleaseInsideAndRunsItsHooks) {
    int hooks = 0;
    ControlRadioButtonEx::setRadioTouchDownHook([&] { ++hooks; });
    ControlRadioButtonEx* first = place(ControlRadioButtonEx::create(), scene, Vec2(100, 100));
    ControlRadioButtonEx* second = place(ControlRadioButtonEx::create(), scene, Vec2(300, 100));
    for (ControlRadioButtonEx* b : {first, second}) {
        b->setPreferredSize(Size(100, 40));
        record(b);
    }
    EXPECT_TRUE(first->getAudioOnTouchDown());
    second->setAudioOnTouchDown(false);
    frame();

    // Released outside: touch down, then released outside; the selection stays as it was.
    touches()->dispatchTouch(GLView::kTouchBegan, 1, Vec2(150, 120));
    touches()->dispatchTouch(GLView::kTouchMoved, 1, Vec2(150, 300));
    touches()->dispatchTouch(GLView::kTouchEnded, 1, Vec2(150, 300));
    EXPECT_FALSE(first->isSelected());
    EXPECT_EQ(eventLog[first], (std::vector<int>{Control::kEventTouchDown, Control::kEventTouchUpOutside}));
    EXPECT_EQ(hooks, 1);

    tap(Vec2(150, 120));
    EXPECT_TRUE(first->isSelected());
    EXPECT_EQ(first->getState(), Control::kStateSelected);
    tap(Vec2(350, 120));   // the other one: no hook, first deselected without an event
    EXPECT_TRUE(second->isSelected());
    EXPECT_FALSE(first->isSelected());
    EXPECT_EQ(hooks, 2);
    EXPECT_EQ(eventLog[first].size(), 4u);
    EXPECT_EQ(eventLog[second], (std::vector<int>{Control::kEventTouchDown, Control::kEventTouchUpInside}));

    // A released selected button is released outside: still selected.
    touches()->dispatchTouch(GLView::kTouchBegan, 1, Vec2(350, 120));
    touches()->dispatchTouch(GLView::kTouchEnded, 1, Vec2(10, 10));
    EXPECT_TRUE(second->isSelected());
    ControlRadioButtonEx::setRadioTouchDownHook(nullptr);

    // The listener hears each layout; registering another deletes the first, removing deletes it.
    int sizes = 0, deleted = 0;
    first->registerListener(new CountingListener(&sizes, &deleted));
    first->needsLayout();
    frame();
    EXPECT_EQ(sizes, 1);
    frame();
    EXPECT_EQ(sizes, 1);   // no layout without a change
    first->registerListener(new CountingListener(&sizes, &deleted));
    EXPECT_EQ(deleted, 1);
    first->removeListener();
    EXPECT_EQ(deleted, 2);
    first->registerListener(new CountingListener(&sizes, &deleted));
    first->removeFromParent();   // the last reference: the button deletes its listener
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(deleted, 3);

    // A listener may take its button out of the scene from its layout, in the middle of the draw.
    ControlRadioButtonEx* leaving = place(ControlRadioButtonEx::create(), scene, Vec2(600, 300));
    frame();   // the scene holds the only reference now
    leaving->registerListener(new LeavingListener(leaving));
    leaving->needsLayout();
    frame();
    frame();
    EXPECT_EQ(scene->getChildrenCount(), 1u);   // only `second` is left
}

TEST_F(RadioTest, ManagerKeepsMembersInOrderAndForgetsDestroyedOnes) {
    ControlRadioButtonManager* manager = ControlRadioButtonManager::sharedRadioManager();
    ControlRadioButton* a = place(makeRadio(), scene, Vec2(0, 0));
    ControlRadioButtonEx* b = place(ControlRadioButtonEx::create(), scene, Vec2(0, 100));
    ControlRadioButton* c = place(makeRadio(), scene, Vec2(0, 200));
    ASSERT_NE(manager->getGroup(1), nullptr);
    EXPECT_EQ(*manager->getGroup(1), (std::vector<Control*>{a, b, c}));
    b->setGroupID(4);
    EXPECT_EQ(*manager->getGroup(1), (std::vector<Control*>{a, c}));
    EXPECT_EQ(*manager->getGroup(4), (std::vector<Control*>{b}));
    // The two kinds share a group: choosing one resets the other.
    b->setGroupID(1);
    b->setSelected(true);
    a->setSelected(true);
    EXPECT_FALSE(b->isSelected());
    c->removeFromParent();
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(*manager->getGroup(1), (std::vector<Control*>{a, b}));
    // Released at shutdown while members live on: they leave quietly when they go.
    ControlRadioButtonManager::releaseInstance();
    EXPECT_EQ(ControlRadioButtonManager::existingInstance(), nullptr);
    b->setSelected(true);   // no group is kept any more: nothing else changes, no manager is made
    EXPECT_TRUE(a->isSelected() && b->isSelected());
    EXPECT_EQ(ControlRadioButtonManager::existingInstance(), nullptr);
    scene->removeAllChildren();
    AutoreleasePool::getInstance()->clear();
    EXPECT_EQ(ControlRadioButtonManager::existingInstance(), nullptr);
}

}  // namespace
}  // namespace gx
