-- The demo game: checks for an update and applies it, logs in to the game server, then plays a
-- small scene of sprites, labels, actions and timers, and ends with a summary.
local config = require("demo_config")
local updater = require("demo.updater")
local login = require("demo.login")
local playfield = require("demo.playfield")

local phase = "update"
local frames = 0
local timers = TimerQuest.new()
local summary = { updated = false, version = 0, loggedIn = false, account = 0, messages = 0, errors = 0 }

local function play()
    phase = "play"
    -- The update may have replaced the greeting: read it again.
    package.loaded["demo.greeting"] = nil
    playfield.play(timers, summary)
end

local function logIn()
    phase = "login"
    playfield.status("logging in")
    login.start(config, summary, function(ok)
        playfield.status(ok and string.format("%s (account %d)", summary.greeting, summary.account) or "login failed")
        play()
    end)
end

function Start()
    gx.Director:getInstance():runWithScene(playfield.createScene())
    playfield.status("checking for updates")
    updater.start(config, summary, playfield.status, function(ok)
        playfield.status(ok and "content up to date" or "update failed")
        logIn()
    end)
end

function Update(now, dt)
    frames = frames + 1
    timers:Update(now, dt)
    login.update()
    if phase ~= "play" then return end
    playfield.update()
    local played = playfield.frames()
    if played == config.screenshotFrame and config.shotDir then host.screenshot(config.shotDir .. "/final.png") end
    if not config.interactive and played >= config.lastFrame then
        print(string.format("demo: summary: content version %d (%s), logged in %s (account %d), "
            .. "messages exchanged %d, frames %d, greeting '%s'",
            summary.version, summary.updated and "update applied" or "no update needed", tostring(summary.loggedIn),
            summary.account, summary.messages, frames, require("demo.greeting").text))
        login.stop()
        host.exit(summary.loggedIn and summary.errors == 0 and 0 or 1)
    end
end

function Stop()
    timers:Stop()
    print("demo: stopped")
end
