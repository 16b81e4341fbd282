-- The HUD from ui/hud.layout: HP and MP bars whose fills the script sizes, the hero's name, the
-- bag button and the button that opens the settings screen.
local M = {}

local TOUCH_UP_INSIDE = 32
local FILL_WIDTH, FILL_HEIGHT = 260, 20
local NAMES = { "hpBack", "hpFill", "hpText", "mpBack", "mpFill", "mpText", "heroName", "bag", "settingsButton" }
local layout

M.controls = 0
M.bagTaps = 0

function M.create(world, heroName, openSettings)
    gx.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/hud.layout", function(built) layout = built end)
    if not layout then error("ui/hud.layout did not build") end
    local size = gx.Director:getInstance():getWinSize()
    local root = layout:getRootCtrl()
    root:setPosition(-size.width / 2, -size.height / 2)
    world.addUI(root)
    M.controls = 1
    for _, name in ipairs(NAMES) do
        if layout:getControl(name) then M.controls = M.controls + 1 end
    end
    layout:getControl("heroName"):setString(heroName)
    layout:getControl("bag"):registerControlEventHandler(function()
        M.bagTaps = M.bagTaps + 1
        print("demo: the bag is empty")
    end, TOUCH_UP_INSIDE)
    layout:getControl("settingsButton"):registerControlEventHandler(function() openSettings() end, TOUCH_UP_INSIDE)
    return root
end

function M.root() return layout:getRootCtrl() end

-- The screen point (pixels, y down) of a HUD button's centre, for a tap.
function M.pointOf(name)
    local at = layout:getControl(name):getPosition()
    return at.x, gx.Director:getInstance():getWinSize().height - at.y
end

-- hp and mp from 0 to 1.
function M.setBars(hp, mp)
    layout:getControl("hpFill"):setContentSize(math.max(1, FILL_WIDTH * hp), FILL_HEIGHT)
    layout:getControl("mpFill"):setContentSize(math.max(1, FILL_WIDTH * mp), FILL_HEIGHT)
end

return M
