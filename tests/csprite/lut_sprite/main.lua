-- gx.SpriteLUT: the same picture drawn plainly (left) and through a lookup table (right) that
-- inverts red, keeps green and puts blue at full. A gx.SpriteUI of the same table file says when
-- the sheet manager has it; the screenshot is taken two frames later.
local director = gx.Director:getInstance()
local arrived, shotFrame, frame = nil, nil, 0
local failed = false

local function check(ok, what)
    if not ok then print("TEST FAILED: " .. what); failed = true end
end

function Start()
    local scene = gx.Scene:create()
    local plain = gx.Sprite:create("picture.png")
    plain:setScale(4)
    plain:setPosition({x = 150, y = 100})
    scene:addChild(plain)
    local mapped = gx.SpriteLUT:create()
    mapped:setTexture(gx.Sprite:create("picture.png"):getTexture())
    mapped:setTextureRect({x = 0, y = 0, width = 64, height = 32})
    mapped:setResFile("table.png")
    mapped:setScale(4)
    mapped:setPosition({x = 418, y = 100})
    scene:addChild(mapped)
    check(tostring(mapped):find("^gx.SpriteLUT") ~= nil, "type name")
    local ok, message = pcall(mapped.setResFile, mapped, 3, 4)
    check(not ok and message == "ferror in function 'lua_engine_SpriteLUT_setResFile'.", "argument count")
    scene:addChild(gx.SpriteUI:createWithResCSpriteLoader("table.png", "", function(_, ok) arrived = ok end))
    director:runWithScene(scene)
end

function Update()
    frame = frame + 1
    if arrived == false then check(false, "the table did not load") end
    if arrived and not shotFrame then
        shotFrame = frame + 2
    elseif shotFrame and frame == shotFrame then
        host.screenshot("lut_sprite.png")
    elseif shotFrame and frame > shotFrame then
        host.exit(failed and 1 or 0)
    elseif frame > 500 then
        check(false, "the table never arrived")
        host.exit(1)
    end
end

function Stop() end
