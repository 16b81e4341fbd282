-- The chat panel: the last lines the game server sent (packet 10: channel, sender, text), newest
-- at the bottom, each a one-line rich label: the sender's name is a link (a tap on it answers
-- with a whisper line), the channel is coloured, the text is the server's markup (its system
-- lines may carry colours and links; a server that relays players' lines strips their tags).
-- Lines that arrive before the panel exists wait for it.
local M = {}

local SHOWN = 5
local LINE_HEIGHT = 24
local WIDTH = 470
local FONT_SIZE = 17
local LINK = 1
local CHANNELS = {
    [0] = { name = "system", color = "#FFDC6E", text = { r = 255, g = 220, b = 110 } },
    [1] = { name = "world", color = "#E6E6E6", text = { r = 230, g = 230, b = 230 } },
    [2] = { name = "party", color = "#78C8FF", text = { r = 200, g = 230, b = 255 } },
    [3] = { name = "guild", color = "#8CFF8C", text = { r = 200, g = 255, b = 200 } },
}
local lines = {}
local labels = {}
local origin = { x = 0, y = 0 }   -- the first label's position in the UI group

M.received = 0
M.linksTapped = 0

local function markup(line)
    local channel = CHANNELS[line.channel] or CHANNELS[1]
    return string.format("<font color='%s'>[%s]</font> <font color='#FFE060'><a href='whisper:%s'>%s</a></font>: %s",
        channel.color, channel.name, line.from, line.from, line.text)
end

local function makeLine()
    local label = gx.ControlRichLabel:create()
    label:setShowMode(1)   -- one line, clipped at the panel's width
    label:setContentSize({ width = WIDTH - 20, height = LINE_HEIGHT })
    label:setDefaultFontSize(FONT_SIZE)
    label:setAnchorPoint({ x = 0, y = 0.5 })
    label:addInnerActionHandler(function(kind, target)
        if kind ~= LINK then return end
        M.linksTapped = M.linksTapped + 1
        print("demo: chat link " .. target)
        local name = target:match("^whisper:(.+)$")
        if name then M.receive(0, "you", "whisper to " .. name) end
    end)
    return label
end

local function setLine(label, line)
    label:setDefaultColor((CHANNELS[line.channel] or CHANNELS[1]).text)
    label:setContentSize({ width = WIDTH - 20, height = LINE_HEIGHT })
    label:setString(markup(line))
end

local function refresh()
    local first = math.max(1, #lines - SHOWN + 1)
    for i, label in ipairs(labels) do
        local line = lines[first + i - 1]
        if line then
            setLine(label, line)
            label:setVisible(true)
        else
            label:setVisible(false)
        end
    end
end

function M.receive(channel, from, text)
    lines[#lines + 1] = { channel = channel, from = from, text = text }
    M.received = M.received + 1
    print(string.format("demo: chat [%d] %s: %s", channel, from, text))
    refresh()
end

-- The screen point (pixels, y down) of the sender's name on the shown line from `from`, or nil.
function M.pointOfSender(from)
    local first = math.max(1, #lines - SHOWN + 1)
    local size = gx.Director:getInstance():getWinSize()
    for i = 1, SHOWN do
        local line = lines[first + i - 1]
        if line and line.from == from then
            -- The name follows "[channel] ": lay that out alone to know where.
            local prefix = gx.ControlRichLabel:create()
            prefix:setDefaultFontSize(FONT_SIZE)
            prefix:setContentSize({ width = WIDTH, height = LINE_HEIGHT })
            prefix:setString("[" .. (CHANNELS[line.channel] or CHANNELS[1]).name .. "] ")
            local x = origin.x + prefix:getRichTextSize().width + 8
            local y = origin.y - (i - 1) * LINE_HEIGHT
            return x + size.width / 2, size.height / 2 - y
        end
    end
    return nil
end

-- The panel in the lower left corner of the UI group.
function M.create(world)
    local size = gx.Director:getInstance():getWinSize()
    local left, bottom = -size.width / 2 + 12, -size.height / 2 + 12
    local height = SHOWN * LINE_HEIGHT + 16
    local back = gx.Scale9Sprite:create("ui/chat_back.png", { x = 4, y = 4, width = 16, height = 16 })
    back:setPreferredSize({ width = WIDTH, height = height })
    back:setAnchorPoint({ x = 0, y = 0 })
    back:setPosition({ x = left, y = bottom })
    world.addUI(back)
    origin = { x = left + 10, y = bottom + height - 8 - 0.5 * LINE_HEIGHT }
    for i = 1, SHOWN do
        local label = makeLine()
        label:setPosition({ x = origin.x, y = origin.y - (i - 1) * LINE_HEIGHT })
        world.addUI(label)
        labels[i] = label
    end
    refresh()
end

return M
