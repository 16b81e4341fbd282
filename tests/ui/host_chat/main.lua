-- A chat panel of rich labels: the notice comes from a layout file (a "UIRichLabel" window), the
-- chat lines and the chat bar are made here. A host touch on the notice's link reaches the link
-- function with (1, "shop"); the bar then says so, and the panel is saved as a screenshot.
local director = gx.Director:getInstance()
local frame = 0
local scene, layout, bar, probe
local clicks = {}
local shotFrame = nil
local CLICK_FRAME = 30   -- the host's touch event comes before this frame (see the test)

local LINES = {
    "<font c='1'>[World]</font> <font color='#FFCC00'>Aria:</font> anyone for the dragon raid tonight?",
    "<font color='#FF7070'>[Guild]</font> Bren: found a <i c='gem'/> and a pet <s c='walk'/> that follows me!",
    "<font color='#80FF80'>[Team]</font> 你好，我们在城门口集合 <u uLineColor='FFFF4040'>now</u>",
    "<b color='FF0040A0'><font size='32'>Big</font></b> <w>bold</w>, <u>underlined</u> and a long line that wraps onto the next line of the panel",
}

local function fail(message)
    print("TEST FAILED: " .. message)
    host.exit(1)
end

local function check(condition, message)
    if not condition then fail(message) end
    return condition
end

local function addChatLines(root)
    local y = 480
    for _, text in ipairs(LINES) do
        local line = gx.ControlRichLabel:create()
        line:setDefaultFontSize(24)
        line:setDefaultLineHeight(28)
        line:setContentSize({width = 740, height = 0})   -- lines run down from the label's position
        line:setString(text)
        line:setAnchorPoint({x = 0, y = 0})
        line:setPosition(200, y)
        root:addChild(line)
        local size = line:getRichTextSize()
        check(size.width > 0 and size.width <= 740, "a chat line is " .. size.width .. " wide")
        y = y - size.height - 12
    end
    -- The chat bar: one line, clipped at its width, sized to what it shows.
    bar = gx.ControlRichLabel:create()
    bar:setShowMode(1)
    bar:setDefaultFontSize(22)
    bar:setContentSize({width = 300, height = 30})
    bar:setString("<font color='#A0A0A0'>Say something to the whole world, it is a long text</font>")
    bar:setAnchorPoint({x = 0, y = 0})
    bar:setPosition(200, 60)
    root:addChild(bar)
    bar:layout()
    check(bar:getShowMode() == 1, "the bar's show mode")
    check(bar:getContentSize().width <= 300, "the bar was not clipped")
end

function Start()
    scene = gx.Scene:create()
    director:runWithScene(scene)
    gx.ControlRichLabel:addColor(1, 0x66CCFF)
    gx.ControlRichLabel:setImageInfo("chat.csprite", 28, 28)
    layout = gx.ControlLayoutAuxiliary:createLayoutAuxiliaryByFile("ui/chat.layout", function() end)
    local root = layout:getRootCtrl()
    if not check(root ~= nil, "the chat layout did not build") then return end
    scene:addChild(root)
    local notice = layout:getControl("notice")
    check(notice:getGUIType() == 15, "the notice is GUI type " .. notice:getGUIType())
    check(notice:getDefaultFontSize() == 26, "the notice's font size")
    notice:addInnerActionHandler(function(kind, target)
        clicks[#clicks + 1] = kind .. ":" .. target
        bar:setString("<font color='#FFD040'>Opened:</font> " .. target)
    end)
    addChatLines(root)
    -- Waits with the screenshot until the chat sheet is in.
    probe = gx.SpriteUI:createWithResCSpriteLoader("chat.csprite", "gem")   -- held by this script
    -- The rest of the script surface, on a label that is not shown.
    local spare = gx.ControlRichLabel:create("a<br>bb")
    check(spare:getString() == "a<br>bb", "getString gave " .. spare:getString())
    check(spare:getDefaultLineHeight() == 20 and spare:getShowMode() == 0, "a new label's defaults")
    spare:setDefaultColor({r = 255, g = 0, b = 0})
    spare:layout()
    local cursor, size = spare:getCursorPos(), spare:getRichTextSize()
    check(cursor.x > 0 and cursor.y == -size.height, "cursor " .. cursor.x .. ", " .. cursor.y)
    check(gx.ControlRichLabel:new():getRichTextSize().height == 0, "an empty label has a height")
    local ok, message = pcall(notice.setString, notice)
    check(not ok and message:find("lua_engine_ControlRichLabel_setString", 1, true), tostring(message))
end

function Update(now, dt)
    frame = frame + 1
    if frame == CLICK_FRAME + 2 then
        local got = table.concat(clicks, ",")
        check(got == "1:shop", "link clicks: '" .. got .. "'")
    end
    if not shotFrame and frame > CLICK_FRAME + 2 and probe:IsResOk() then
        host.screenshot("chat.png")
        shotFrame = frame
    end
    if shotFrame and frame > shotFrame + 1 then
        print("chat panel shown at frame " .. shotFrame)
        host.exit(0)
    end
    if frame > 300 then fail("the run did not finish") end
end

function Stop()
end
