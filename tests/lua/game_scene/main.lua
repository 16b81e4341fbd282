-- A game scene driven the way a game drives it: the host's touches (frames 5 and 15, see
-- tests/lua/CMakeLists.txt) move the world camera to the touched world point; after each move the
-- script checks the conversions against the camera, zooms out, and asks for a pick.
local W, H = 1136, 640
local failed = false
local function expect(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        failed = true
    end
end
local function near(a, b, what, tolerance)
    tolerance = tolerance or 0.01
    expect(math.abs(a.x - b.x) <= tolerance and math.abs(a.y - b.y) <= tolerance,
           string.format("%s: (%.3f, %.3f), expected (%.3f, %.3f)", what, a.x, a.y, b.x, b.y))
end

local scene, camera
local touches = {}
local picks = {}
local frames = 0

-- Every conversion pair, at the screen corners and centre.
local function checkConversions(where)
    local eye = camera:getEye()
    local s = camera:getScale()
    near(scene:screenToWorld(W / 2, H / 2), eye, where .. ": the screen centre shows the eye")
    near(scene:screenToWorld(0, 0), {x = eye.x - W / 2 * s, y = eye.y + H / 2 * s}, where .. ": top left corner")
    for _, p in ipairs({{x = 0, y = 0}, {x = W, y = H}, {x = 123.5, y = 456.25}}) do
        local world = scene:screenToWorld(p.x, p.y)
        near(scene:worldToScreen(world.x, world.y), p, where .. ": screen-world-screen")
        local ui = scene:screenToUI(p.x, p.y)
        near(scene:uiToScreen(ui.x, ui.y), p, where .. ": screen-UI-screen")
        near(scene:worldToUI(world.x, world.y), ui, where .. ": world-UI")
        near(scene:uiToWorld(ui.x, ui.y), world, where .. ": UI-world", 0.05)
    end
end

function Start()
    local director = gx.Director:getInstance()
    scene = gx.GameScene:create()
    camera = scene:getCamera()
    expect(scene:getUICamera() ~= camera, "two cameras")
    expect(scene:getRenderGroup(30):getCamera() == camera, "group 30 draws with the world camera")
    expect(scene:getRenderGroup(100):getCamera() == scene:getUICamera(), "group 100 draws with the UI camera")
    expect(scene:getRenderGroup(77) == nil, "no group 77 yet")
    expect(scene:ensureRenderGroup(77):getGroupID() == 77, "group 77 made on first use")

    local stray = gx.Node:create()
    scene:addChild(stray, 0, 1)
    expect(stray:getParent() == nil, "addChild on the scene adds nothing")

    -- The touch target lives in the UI; a touch moves the camera to the world point under it.
    local target = gx.Node:create()
    scene:addToRenderGroup(target, 100)
    expect(target:getParent() ~= nil, "addToRenderGroup adds")
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y)
        local sx, sy = x, H - y   -- design points (y up) to screen (y down)
        local world = scene:screenToWorld(sx, sy)
        touches[#touches + 1] = {frame = frames, screen = {x = sx, y = sy}, from = camera:getEye(), to = world}
        camera:setEyeXY(world.x, world.y)
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    director:getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, target)

    scene:setPickHandler(function(...)
        picks[#picks + 1] = {frame = frames, n = select("#", ...)}
    end)

    local ok, message = pcall(scene.screenToWorld, scene, "left", 3)
    expect(not ok and message:find("ferror in function 'lua_engine_GameScene_screenToWorld'", 1, true),
           "a bad argument is a script error: " .. tostring(message))
    ok, message = pcall(camera.setScale, camera, 0)
    expect(not ok and message:find("lua_engine_SceneCamera_setScale", 1, true), "a zoom of 0 is refused")

    director:runWithScene(scene)
    checkConversions("start")
end

function Update(now, dt)
    frames = frames + 1
    if frames == 6 then
        -- Touched at window (100, 100) in frame 5: the camera moved there from (0, 0).
        expect(#touches == 1, "one touch, got " .. #touches)
        local t = touches[1]
        near(t.screen, {x = 100, y = 100}, "touch in screen points")
        near(t.to, {x = 100 - W / 2, y = H / 2 - 100}, "touched world point")
        near(camera:getEye(), t.to, "camera moved to the touch")
        checkConversions("after the first touch")
        camera:setScale(2)
        checkConversions("zoomed out")
        scene:asyncIntersectQuery(10, 10, 0)
        expect(not scene:isInQuery(), "mask 0 starts no query")
        scene:asyncIntersectQuery(10, 10, 1)
        expect(scene:isInQuery(), "a query is on")
    elseif frames == 7 then
        expect(#picks == 1 and picks[1].n == 0, "the handler heard of no hit, with no arguments")
        expect(not scene:isInQuery(), "the query lasted one frame")
        local rect = scene:GetVisibleWorldRect()
        expect(math.abs(rect.width - 2 * W) < 0.01 and math.abs(rect.height - 2 * H) < 0.01,
               "zoomed out twice as much world: " .. rect.width .. " x " .. rect.height)
        near({x = rect.x + rect.width / 2, y = rect.y + rect.height / 2}, camera:getEye(), "rectangle centred on the eye")
    elseif frames == 16 then
        -- Touched at window (1000, 600) in frame 15, at scale 2.
        expect(#touches == 2, "two touches, got " .. #touches)
        local t = touches[2]
        near(t.to, {x = t.from.x + (1000 - W / 2) * 2, y = t.from.y + (H / 2 - 600) * 2}, "second touch at scale 2")
        near(camera:getEye(), t.to, "camera moved again")
        checkConversions("after the second touch")
        expect(scene:isCullDirty(), "the frame of the touch showed another rectangle")
        local moved = scene:GetNewVisibleRect()
        near({x = moved.x + moved.width / 2, y = moved.y + moved.height / 2}, t.to, "new visible rectangle at the eye")
    elseif frames == 17 then
        expect(not scene:isCullDirty(), "a still camera leaves the rectangle as it was")
        expect(#picks == 1, "no pick without a query")
        host.exit(failed and 1 or 0)
    end
end

function Stop() end
