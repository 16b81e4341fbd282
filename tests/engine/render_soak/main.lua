-- A long run of a busy scene in the headless view: 200 sprites moved every frame and turned by
-- actions, and 12 labels that never change. The process's resident memory is read at frames 500
-- (by then every cache has been filled), 1750 and 3000: a frame that leaves anything behind, in
-- the GL driver or ours, grows both halves of the run alike and shows here long before it does in
-- a short test. One half alone may jump (a driver or allocator pool settling on a loaded machine),
-- so the run fails when both halves grew by more than 4 MB (about 3 KB a frame).
local director = gx.Director:getInstance()
local size = director:getWinSize()
local sprites = {}
local frame = 0
local settled = nil
local kFirst, kMiddle, kLast, kAllowedKB = 500, 1750, 3000, 4 * 1024
local middle = nil

local function residentKB()
    local status = io.open("/proc/self/status")
    if not status then return nil end
    for line in status:lines() do
        local kb = line:match("^VmRSS:%s+(%d+)")
        if kb then
            status:close()
            return tonumber(kb)
        end
    end
    status:close()
    return nil
end

function Start()
    local scene = gx.Scene:create()
    for i = 1, 200 do
        local sprite = gx.Sprite:create("tiles.png")
        sprite:setPosition((i * 37) % size.width, (i * 53) % size.height)
        sprite:runAction(gx.RepeatForever:create(gx.RotateBy:create(1, 90)))
        sprite:runAction(gx.RepeatForever:create(gx.Sequence:create(gx.FadeTo:create(0.5, 96), gx.FadeTo:create(0.5, 255))))
        scene:addChild(sprite)
        sprites[i] = sprite
    end
    for i = 1, 12 do
        local label = gx.Label:createWithTTF("label " .. i, "", 24)
        label:setPosition(size.width * (0.1 + (i % 4) * 0.22), size.height * (0.15 + math.floor(i / 4) * 0.22))
        scene:addChild(label)
    end
    director:runWithScene(scene)
end

function Stop() end

function Update()
    frame = frame + 1
    for i, sprite in ipairs(sprites) do
        sprite:setPosition((i * 37 + frame) % size.width, (i * 53 + frame * 2) % size.height)
    end
    if frame == kFirst then
        settled = residentKB()
        if not settled then
            print("TEST FAILED: /proc/self/status has no VmRSS")
            host.exit(1)
        end
        print(string.format("resident memory at frame %d: %d KB", kFirst, settled))
    elseif frame == kMiddle then
        middle = residentKB()
        print(string.format("resident memory at frame %d: %d KB (%+d KB)", kMiddle, middle, middle - settled))
    elseif frame == kLast then
        local now = residentKB()
        print(string.format("resident memory at frame %d: %d KB (%+d KB)", kLast, now, now - middle))
        if middle - settled > kAllowedKB and now - middle > kAllowedKB then
            print(string.format("TEST FAILED: grew by %d KB and %d KB in the two halves of %d frames",
                                middle - settled, now - middle, kLast - kFirst))
            host.exit(1)
            return
        end
        host.exit(0)
    end
end
