-- The demo game: checks for an update and applies it, logs in to the game server, then plays a
-- slice of the game: the hero runs across a streamed world map to clicked points, monsters come
-- into sight, the hero casts a spell on the imp, with the HUD and the chat on top. It ends by
-- itself with a summary line (unless it plays in a window).
--
-- demo_config.lua (written by run_demo.sh) says how: `scene = "busy"` plays the busiest scene
-- (the imp and the wolves by the east torches in sight, the spell cast again and again, the hero
-- running back and forth) for `busyFrames` frames of play and ends; `interactive = true` leaves the story to the mouse.
local config = require("demo_config")
local updater = require("demo.updater")
local login = require("demo.login")
local boot = require("demo.boot")
local world = require("demo.world")
local spell = require("demo.spell")
local hud = require("demo.hud")
local chat = require("demo.chat")
local settings = require("demo.settings")

local busy = config.scene == "busy"
local phase = "update"
local frames, played = 0, 0
local timers = TimerQuest.new()
local summary = { updated = false, version = 0, loggedIn = false, account = 0, messages = 0, errors = 0 }
local hero = { hp = 1, mp = 1 }

-- The story: each step starts once the one before it is over and the play frame `at` is reached.
local STORY = {
    { at = 10, walk = { x = 1000, y = 560 } },
    { walk = { x = 1800, y = 820 } },
    { walk = { x = 2100, y = 460 } },
    { cast = 3 },
    { wait = 70 },
    { cast = 3 },
}
-- The busy scene's: the hero starts by the imp and keeps running between two torches, casting.
local BUSY_START = { x = 2050, y = 460 }
local BUSY_STORY = {
    { cast = 3 },
    { walk = { x = 1930, y = 560 } },
    { cast = 3 },
    { walk = { x = 2300, y = 560 } },
    { cast = 3 },
    { walk = { x = 2050, y = 460 } },
    repeats = true,
}
local story = busy and BUSY_STORY or STORY
-- The story's taps on the UI, by play frame, each a real touch at the control's screen point: the
-- settings screen is opened, the high quality and the sound effects are chosen and the screen is
-- closed again; then the sender's name on bob's chat line is tapped.
local UI_TAPS = {
    [120] = function() return hud.pointOf("settingsButton") end,
    [126] = function() return settings.pointOf("high") end,
    [132] = function() return settings.pointOf("sound") end,
    [150] = function() return settings.pointOf("close") end,
    [170] = function() return chat.pointOfSender("bob") end,
}
local step, stepDone, waitUntil = 0, true, 0
local loadingSince = 0
-- Real time (a host without a view runs its frames as fast as it can), longer on slow machines.
local LOAD_SECONDS = 120 * (config.timeoutScale or 1)

local function castOn(id)
    local m = world.monster(id)
    if not m then return end
    spell.cast(world, m.x, m.y, 1000 + 250 * (spell.counts.casts + 1))
    if m.kind == "imp" then
        m.node:setAnimation(0, "hit", false)
        m.node:addAnimation(0, "idle", true, 0)
    end
    hero.mp = math.max(0, hero.mp - 0.2)
end

local function runStory()
    if not stepDone or played < waitUntil then return end
    if step == #story then
        if not story.repeats then return end
        step = 0
    end
    step = step + 1
    local s = story[step]
    if s.at and played < s.at then
        step = step - 1
        return
    end
    if s.walk then
        stepDone = false
        if not world.walkTo(s.walk.x, s.walk.y, function() stepDone = true end) then stepDone = true end
    elseif s.cast then
        castOn(s.cast)
    elseif s.wait then
        waitUntil = played + s.wait
    end
end

local function scenePart()
    local c = world.counts
    return string.format("terrain: %d slices streamed; aoi: %d events (%d enter, %d leave); "
        .. "paths: %d points in %d walks; particles: %d alive at peak; ui: %d controls built; "
        .. "settings: %d changes (quality %s, sound %s); chat: %d lines, %d links tapped; "
        .. "spells: %d cast, %d damage numbers",
        c.slicesStreamed, c.aoiEnter + c.aoiLeave, c.aoiEnter, c.aoiLeave, c.pathPoints, c.walks,
        spell.counts.peakParticles, hud.controls + settings.controls, settings.changes, settings.choices.quality,
        settings.choices.sound and "on" or "off", chat.received, chat.linksTapped, spell.counts.casts,
        spell.counts.damageNumbers)
end

local function finish()
    print(string.format("demo: summary: content version %d (%s), logged in %s (account %d), "
        .. "messages exchanged %d, frames %d, play frames %d, greeting '%s'; %s",
        summary.version, summary.updated and "update applied" or "no update needed", tostring(summary.loggedIn),
        summary.account, summary.messages, frames, played, require("demo.greeting").text, scenePart()))
    login.stop()
    host.exit(summary.loggedIn and summary.errors == 0 and 0 or 1)
end

local function enterWorld()
    phase = "loading"
    loadingSince = os.time()
    -- The update may have replaced the greeting: read it again.
    package.loaded["demo.greeting"] = nil
    local greeting = require("demo.greeting")
    local scene = world.create(busy and BUSY_START or nil)
    spell.prepare(world)
    hud.create(world, config.user, settings.open)
    chat.create(world)
    settings.create(world)
    chat.receive(0, "gamecore", greeting.text)
    -- In a window a click on a monster casts the spell on it, anywhere else the hero runs there
    -- (the headless run follows the story).
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function(x, y)
        if phase == "play" then
            local at = world.screenToWorld(x, y)
            local target = world.monsterAt(at.x, at.y, 70)
            if target then castOn(target) else world.walkTo(at.x, at.y) end
        end
        return true
    end, gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    gx.Director:getInstance():getEventDispatcher():addEventListenerWithSceneGraphPriority(listener, hud.root())
    gx.Director:getInstance():replaceScene(scene)
end

local function logIn()
    phase = "login"
    boot.status("logging in")
    login.onChat(chat.receive)
    login.start(config, summary, function(ok)
        boot.status(ok and string.format("%s (account %d)", summary.greeting, summary.account) or "login failed")
        enterWorld()
    end)
end

function Start()
    gx.Director:getInstance():runWithScene(boot.createScene())
    boot.status("checking for updates")
    updater.start(config, summary, boot.status, function(ok)
        boot.status(ok and "content up to date" or "update failed")
        logIn()
    end)
end

local function play()
    played = played + 1
    if not config.interactive or busy then runStory() end
    local tap = not config.interactive and not busy and UI_TAPS[played]
    if tap then
        local x, y = tap()
        if x then gx.Director:getInstance():handleTouch(x, y) else print("demo: nothing to tap at play frame " .. played) end
    end
    world.update()
    spell.update(world.tileParticles())
    hud.setBars(hero.hp, hero.mp)
    local shot = not busy and config.shots and config.shots[played]
    if shot and config.shotDir then host.screenshot(config.shotDir .. "/" .. shot) end
    local last = busy and (config.busyFrames or 300) or config.lastFrame
    if (busy or not config.interactive) and played >= last then finish() end
end

function Update(now, dt)
    frames = frames + 1
    timers:Update(now, dt)
    login.update()
    if phase == "loading" then
        if world.isReady() and spell.isReady() then
            phase = "play"
            world.start()
            -- The imp's claw hurts when the hero stands close to it.
            local imp = world.monster(3)
            imp.onEvent = function()
                local x, y = world.heroPosition()
                if math.abs(x - imp.x) < 250 and math.abs(y - imp.y) < 150 then hero.hp = math.max(0.1, hero.hp - 0.08) end
            end
        elseif os.time() - loadingSince > LOAD_SECONDS then
            print("demo: the world did not arrive")
            host.exit(1)
        end
    elseif phase == "play" then
        play()
    end
end

function Stop()
    timers:Stop()
    print("demo: stopped")
end
