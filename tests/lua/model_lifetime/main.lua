-- Model effects ("Entity" particles: a skinned arm with a sprite-sheet texture) held by the
-- script in the ways a game holds them when the run ends. The case comes from the environment
-- (GAMECORE_MODEL_CASE). At shutdown the director's purge lets the scene exit (an effect in it
-- drops its models) and destroys the resource managers; then the script state closes; then the
-- director goes with its scene. Each case lets its effect go at a different point of that:
--   kept        in a global, never in a scene, everything loaded: goes with the script state
--   pending     the same, ended while its files are still being read
--   removed     drawn in the scene, then taken out and kept in a global
--   recycled    taken out, its files freed through the director's "RecycleCache", put back,
--               loaded again and drawn; also an effect the script let go and the collector took
--   in_scene    in the scene and in a global: the effect goes with the director's scene
--   scene_only  only in the scene, the script's reference collected
-- assets/effect/mesh/arm.mesh and arm.skeleton are the mesh tests' glTF arm (armGltf() in
-- tests/mesh/model_files.h) imported by "gamecore-tool mesh import".
local CASE = os.getenv("GAMECORE_MODEL_CASE") or "kept"
local PS = gx.MyParticleSystem
local director = gx.Director:getInstance()
local frame = 0
local scene, effect
local steps, step = {}, 1

local function fail(what)
    print("TEST FAILED: [" .. CASE .. "] " .. what)
    host.exit(1)
end

-- Runs `f` once `effect` has loaded everything, then goes to the next step. The files load on
-- worker threads while frames run as fast as they can: the wait is in real time (10 s, longer on
-- slow machines), not in frames.
local WAIT_SECONDS = 10 * (tonumber(os.getenv("GAMECORE_TIMEOUT_SCALE")) or 1)
local function whenReady(f)
    local since
    return function()
        if effect:IsReady() then return f() end
        since = since or os.time()
        if os.difftime(os.time(), since) > WAIT_SECONDS then fail("the arm's mesh, skeleton and texture never arrived") end
        return false
    end
end

local function after(frames, f)
    local at
    return function()
        at = at or frame + frames
        if frame >= at then return f() end
        return false
    end
end

local function finish() host.exit(0) return true end

local function addToScene()
    effect:setPosition(300, 100)
    scene:addChild(effect)
    return true
end

local CASES = {
    kept = {whenReady(finish)},
    pending = {finish},
    removed = {addToScene, whenReady(function() return true end), after(10, function()
        effect:removeFromParent()
        return true
    end), after(5, finish)},
    recycled = {addToScene, whenReady(function()
        -- A second effect of the same arm, let go by the script: the collector takes it.
        local other = PS:Create("arm")
        other:setPosition(500, 100)
        scene:addChild(other)
        other:removeFromParent()
        other = nil
        collectgarbage()
        effect:removeFromParent()   -- its models let go of their files
        return true
    end), after(2, function()
        director:RecycleCache()
        addToScene()
        return true
    end), whenReady(function() return true end), after(10, finish)},
    in_scene = {addToScene, whenReady(function() return true end), after(10, finish)},
    scene_only = {addToScene, whenReady(function()
        effect = nil   -- only the scene holds it now
        collectgarbage()
        return true
    end), after(10, finish)},
}

function Start()
    scene = gx.Scene:create()
    director:runWithScene(scene)
    steps = CASES[CASE]
    if not steps then return fail("no such case") end
    effect = PS:Create("arm")
    effect:SetCycle(true)
end

function Update(now, dt)
    frame = frame + 1
    local current = steps[step]
    if current and current() then step = step + 1 end
end

function Stop() end
