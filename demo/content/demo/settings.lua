-- The settings screen from ui/settings.layout, opened by the HUD's settings button: music and sound
-- are check buttons, the picture quality is a radio group (one choice at a time), and "Close" hides
-- the screen again. The choices reach this script through the controls' value-changed events.
local M = {}

local VALUE_CHANGED, TOUCH_UP_INSIDE = 256, 32
local NAMES = { "panel", "title", "music", "sound", "low", "medium", "high", "close" }
local QUALITIES = { "low", "medium", "high" }
local layout

M.controls = 0
M.changes = 0
M.choices = { music = true, sound = false, quality = "medium" }

local function watchQuality(name)
    layout:getControl(name):registerControlEventHandler(function(control)
        if not control:isSelected() then return end
        M.choices.quality = name
        M.changes = M.changes + 1
        print("demo: settings: quality " .. name)
    end, VALUE_CHANGED)
end

local function watchSwitch(name)
    layout:getControl(name):registerControlEventHandler(function(control)
        M.choices[name] = control:isSelected()
        M.changes = M.changes + 1
        print(string.format("demo: settings: %s %s", name, M.choices[name] and "on" or "off"))
    end, VALUE_CHANGED)
end

-- Built once, hidden until the settings button opens it.
function M.create(world)
    gx.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/settings.layout", function(built) layout = built end)
    if not layout then error("ui/settings.layout did not build") end
    local size = gx.Director:getInstance():getWinSize()
    local root = layout:getRootCtrl()
    root:setPosition(-size.width / 2, -size.height / 2)
    root:setVisible(false)
    world.addUI(root)
    M.controls = 1
    for _, name in ipairs(NAMES) do
        if layout:getControl(name) then M.controls = M.controls + 1 end
    end
    watchSwitch("music")
    watchSwitch("sound")
    for _, name in ipairs(QUALITIES) do watchQuality(name) end
    layout:getControl("close"):registerControlEventHandler(function() M.close() end, TOUCH_UP_INSIDE)
end

function M.open()
    layout:getRootCtrl():setVisible(true)
    print("demo: settings opened")
end

function M.close()
    layout:getRootCtrl():setVisible(false)
    print(string.format("demo: settings closed: music %s, sound %s, quality %s", M.choices.music and "on" or "off",
        M.choices.sound and "on" or "off", M.choices.quality))
end

function M.isOpen() return layout:getRootCtrl():isVisible() end

-- The screen point (pixels, y down) at the middle of a control's box or button, for a tap.
function M.pointOf(name)
    local control = layout:getControl(name)
    local at, size = control:getPosition(), control:getContentSize()
    local anchor = control:getAnchorPoint()
    -- Check and radio buttons are anchored at their left edge: tap their box.
    local x = anchor.x == 0 and at.x + 18 or at.x
    return x, gx.Director:getInstance():getWinSize().height - at.y
end

return M
