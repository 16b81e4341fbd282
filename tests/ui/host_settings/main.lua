-- The settings screen from a styled layout file, driven by host touch events: a check button is ticked,
-- a quality is chosen among three radio buttons, a tab among two radio push buttons, and a back
-- button with its click sound is pressed. The choices reach this script through the controls'
-- events; the sound hooks are called with no arguments. The screen is saved as a screenshot.
local director = gx.Director:getInstance()
local scene = nil
local layout = nil
local frame = 0
local log = {}              -- "name:event" in the order they came
local hooks = {button = 0, radio = 0, badArgs = 0}
local listened = 0
local shot = nil

local TOUCH_DOWN, TOUCH_UP_INSIDE, TOUCH_UP_OUTSIDE, VALUE_CHANGED = 1, 32, 64, 256

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

function BtnTouchDown(...)
    hooks.button = hooks.button + 1
    if select("#", ...) ~= 0 then hooks.badArgs = hooks.badArgs + 1 end
end

function RadioBtnTouchDown(...)
    hooks.radio = hooks.radio + 1
    if select("#", ...) ~= 0 then hooks.badArgs = hooks.badArgs + 1 end
end

local function watch(name, events)
    layout:getControl(name):registerControlEventHandler(function(control, event)
        log[#log + 1] = name .. ":" .. event
    end, events)
end

local function build(built)
    layout = built
    for _, name in ipairs({"music", "sound", "low", "medium", "high"}) do watch(name, VALUE_CHANGED) end
    for _, name in ipairs({"general", "account"}) do watch(name, TOUCH_DOWN + TOUCH_UP_INSIDE + TOUCH_UP_OUTSIDE) end
    local account = layout:getControl("account")
    account:registerListener(gx.ControlRadioButtonExListener:new(function() listened = listened + 1 end))
    collectgarbage("collect")   -- the button owns the listener now: collecting its script object keeps it
    local spare = gx.ControlRadioButtonExListener:new()
    spare:free()
    assert(not pcall(spare.free, spare), "a freed listener is gone")
    assert(account:getAudioOnTouchDown() and account:getGroupID() == 2)
    local high = layout:getControl("high")
    assert(gx.ControlRadioProtocal.getGroupID(high) == 1 and high:getGUIType() == 7)
    assert(layout:getControl("music"):getCurrentTitle() == "Music")
    -- A wrong call raises the binding's error and changes nothing.
    local ok, message = pcall(high.setGroupID, high, "two")
    assert(not ok and message:find("lua_engine_ControlRadioButton_setGroupID", 1, true), tostring(message))
    ok, message = pcall(gx.ControlRadioProtocal.setGroupID, layout:getControl("music"), 3)
    assert(not ok and message:find("lua_engine_ControlRadioProtocal_setGroupID", 1, true), tostring(message))

    local back = gx.ControlButton:create("Back", 26)
    back:setContentSizeBase({width = 140, height = 56})
    back:setAudioOnTouchDown(true)
    back:setPosition(790, 560)
    built:getRootCtrl():addChild(back)
end

function Start()
    scene = gx.Scene:create()
    director:runWithScene(scene)
end

-- The screen's styles (ui/styles.lst) have arrived: build it.
function OnStylesLoaded()
    local built = false
    local auxiliary = gx.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/settings.layout", function(l)
        built = true
        build(l)
    end)
    if not built then return fail("ui/settings.layout did not build") end
    scene:addChild(auxiliary:getRootCtrl())
end

local function selected(name) return layout:getControl(name):isSelected() end

function Update(now, dt)
    frame = frame + 1
    if frame == 15 and not layout then return fail("the styles never finished loading") end
    if frame == 45 then
        host.screenshot("settings.png")
        shot = frame
    end
    if shot and frame == shot + 2 then
        local events = table.concat(log, ",")
        local expected = "high:256,sound:256,account:1,account:32,account:1,account:64"
        if events ~= expected then return fail("events " .. events .. ", expected " .. expected) end
        local choices = {music = true, sound = true, low = false, medium = false, high = true,
                         general = false, account = true}
        for name, want in pairs(choices) do
            if selected(name) ~= want then return fail(name .. " selected: " .. tostring(selected(name))) end
        end
        if hooks.radio ~= 2 or hooks.button ~= 1 or hooks.badArgs ~= 0 then
            return fail(string.format("hooks: radio %d, button %d, with arguments %d", hooks.radio, hooks.button,
                                      hooks.badArgs))
        end
        if listened < 1 then return fail("the tab's listener never heard a layout") end
        print("settings: " .. events .. "; listener heard " .. listened .. " layout(s)")
        host.exit(0)
    end
    if frame > 200 then fail("the run did not finish") end
end

function Stop()
end
