-- A sheet built by gamecore-tool and packed into game.data: three animations' first frames and
-- the mirrored twin of one, shown by gx.SpriteUI once the sheet has arrived; the script then
-- takes the screenshot and ends the run.
local director = gx.Director:getInstance()
local size = director:getWinSize()
local sprites = {}
local told = {}
local shotFrame = nil
local frame = 0
local whole = nil   -- the sheet's first animation, not drawn

local function show(scene, image, x)
    local sprite = gx.SpriteUI:createWithResCSpriteLoader("hero.csprite", image, function(s, ok)
        told[image] = ok
    end)
    sprite:setScale(5)
    sprite:setPosition(x, size.height / 2)
    scene:addChild(sprite)
    sprites[#sprites + 1] = sprite
end

function Start()
    local scene = gx.Scene:create()
    show(scene, "idle", size.width * 0.2)
    show(scene, "walk", size.width * 0.4)
    show(scene, "attack", size.width * 0.6)
    show(scene, "walk_m", size.width * 0.8)
    -- A sheet that is not in the pack: its sprite is told, not ok, and shows nothing.
    local missing = gx.SpriteUI:createWithResCSpriteLoader("missing.csprite", "idle", function(s, ok)
        told.missing = ok
    end)
    scene:addChild(missing)
    whole = gx.SpriteUI:createWithFile("hero.csprite")
    director:runWithScene(scene)
end

function Update(now, dt)
    frame = frame + 1
    if shotFrame == nil then
        local ready = true
        for _, name in ipairs({"idle", "walk", "attack", "walk_m"}) do
            if told[name] == false then
                print("TEST FAILED: the sheet did not give " .. name)
                host.exit(1)
                return
            end
            ready = ready and told[name] == true
        end
        ready = ready and told.missing == false and whole:IsResOk()
        if ready then
            -- A wrong call raises the binding's error and changes nothing.
            local ok, message = pcall(sprites[1].setImageName, sprites[1], "walk", "extra")
            assert(not ok and message:find("lua_engine_SpriteUI_setImageName", 1, true), tostring(message))
            assert(sprites[1]:IsResOk() and sprites[1]:getResName() == "hero.csprite")
            -- A frame in hand makes a UI sprite (not a plain gx.Sprite) that can still take a sheet.
            local fromFrame = gx.SpriteUI:createWithSpriteFrame(sprites[1]:getSpriteFrame())
            assert(fromFrame and fromFrame.setResCsprite and fromFrame:getSpriteFrame(), "createWithSpriteFrame")
            assert(fromFrame:getContentSize().width == sprites[1]:getContentSize().width)
            ok, message = pcall(gx.SpriteUI.createWithSpriteFrame, gx.SpriteUI, "idle")
            assert(not ok and message:find("lua_engine_SpriteUI_createWithSpriteFrame", 1, true), tostring(message))
            -- The director's resource calls act on the sheet manager.
            director:cleanErrorResObj()
            director:RecycleCache()
            director:dump()
            host.screenshot("sheet_host.png")
            shotFrame = frame
        elseif frame > 500 then
            print("TEST FAILED: the sheet never arrived")
            host.exit(1)
        end
    elseif frame > shotFrame + 2 then
        host.exit(0)
    end
end

function Stop()
end
