-- The chat panel: the last lines the game server sent (packet 10: channel, sender, text), newest
-- at the bottom. Lines that arrive before the panel exists wait for it. Each line is one plain
-- TrueType label, made by makeLine and filled by setLine: a richer label goes there.
local M = {}

local FONT = "fonts/DejaVuSans.ttf"
local SHOWN = 5
local LINE_HEIGHT = 24
local WIDTH = 470
local CHANNELS = {
    [0] = { name = "system", color = { r = 255, g = 220, b = 110 } },
    [1] = { name = "world", color = { r = 230, g = 230, b = 230 } },
    [2] = { name = "party", color = { r = 120, g = 200, b = 255 } },
    [3] = { name = "guild", color = { r = 140, g = 255, b = 140 } },
}
local lines = {}
local labels = {}

M.received = 0

local function makeLine()
    local label = gx.Label:createWithTTF("", FONT, 17)
    label:setAnchorPoint({ x = 0, y = 0.5 })
    return label
end

local function setLine(label, line)
    local channel = CHANNELS[line.channel] or CHANNELS[1]
    label:setString(string.format("[%s] %s: %s", channel.name, line.from, line.text))
    label:setColor(channel.color)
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
    for i = 1, SHOWN do
        local label = makeLine()
        label:setPosition({ x = left + 10, y = bottom + height - 8 - (i - 0.5) * LINE_HEIGHT })
        world.addUI(label)
        labels[i] = label
    end
    refresh()
end

return M
