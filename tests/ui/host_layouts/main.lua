-- The login and bag screens from layout files, driven by host events: the edit box gets typed
-- text, the slider a tap, the Enter button a tap (its events reach this script); the bag's item
-- list is dragged until its stop callback runs. Each screen is saved as a screenshot.
local director = gx.Director:getInstance()
local scene = nil
local screen = nil        -- the layout shown
local state = {events = {}, edits = {}, stops = 0, loginShot = false, bagShot = nil}
local frame = 0

local TOUCH_DOWN, TOUCH_UP_INSIDE = 1, 32

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

local function show(path, fill)
    local loaded = false
    local layout = gx.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile(path, function(built)
        loaded = true
        fill(built)
    end)
    if not loaded then return fail(path .. " did not build") end
    if screen then screen:getRootCtrl():removeFromParent() end
    screen = layout
    scene:addChild(layout:getRootCtrl())
end

local function fillBag(layout)
    local items = layout:getControl("items")
    for i = 0, items:getNumberOfCells() - 1 do
        local cell = items:cellAtIndex(i)
        local slot = gx.Sprite:create("ui/slot.png")
        slot:setPosition(70, 50)
        cell:addChild(slot)
        if i % 3 == 0 then
            local gem = gx.Sprite:create("ui/gem.png")
            gem:setPosition(70, 50)
            cell:addChild(gem)
        end
        local name = gx.Label:create("Item " .. (i + 1), 26)
        name:setPosition(260, 50)
        cell:addChild(name)
    end
    layout:getControl("gold"):setString("Gold: 1250")
    items:setStopCallBack(function(view)
        state.stops = state.stops + 1
        state.stopOffset = view:getContentOffset()
    end)
end

local function fillLogin(layout)
    local account = layout:getControl("account")
    account:registerScriptEditBoxHandler(function(event, box)
        state.edits[#state.edits + 1] = event .. ":" .. box:getText()
    end)
    local enter = layout:getControl("enter")
    enter:registerControlEventHandler(function(control, event)
        state.events[#state.events + 1] = event
        if event == TOUCH_UP_INSIDE then state.entered = account:getText() end
    end, TOUCH_DOWN + TOUCH_UP_INSIDE)
    layout:getControl("title"):setString("Sign in, hero")
    assert(layout:getControl("nosuch") == nil)
    -- A wrong call raises the binding's error and changes nothing.
    local ok, message = pcall(enter.setTitleForState, enter, "no state")
    assert(not ok and message:find("lua_engine_ControlButton_setTitleForState", 1, true), tostring(message))
    assert(enter:getTitleForState(1) == "Enter" and enter:getGUIType() == 5)
end

function Start()
    scene = gx.Scene:create()
    director:runWithScene(scene)
end

-- The style files listed in ui/styles.lst have arrived (one of them is missing, and counts).
function OnStylesLoaded()
    state.styled = frame
    show("ui/login.layout", fillLogin)
end

function Update(now, dt)
    frame = frame + 1
    if frame == 30 and not state.styled then return fail("the styles never finished loading") end
    if frame == 46 and not state.loginShot then
        local volume = screen:getControl("volume"):getValue()
        if volume < 70 or volume > 80 then return fail("the slider tap gave " .. volume) end
        host.screenshot("login.png")
        state.loginShot = true
    end
    if state.entered and screen:getControl("login") then
        if state.entered ~= "hero" then return fail("the button saw the text '" .. state.entered .. "'") end
        show("ui/bag.layout", fillBag)
    end
    if state.stops > 0 and not state.bagShot then
        host.screenshot("bag.png")
        state.bagShot = frame
    end
    if state.bagShot and frame > state.bagShot + 2 then
        local edits = table.concat(state.edits, ",")
        if edits ~= "began:,changed:hero,return:hero,ended:hero" then return fail("edit events " .. edits) end
        local events = table.concat(state.events, ",")
        if events ~= "1,32" then return fail("button events " .. events) end
        if state.stops ~= 1 then return fail("stop callbacks: " .. state.stops) end
        print("offset after the drag: " .. state.stopOffset.y)
        host.exit(0)
    end
    if frame > 400 then fail("the run did not finish") end
end

function Stop()
end
