-- Timer quests driven from Update with the engine time: a delay, a bounded period, counted runs,
-- a quest that ends itself, and a cancel from inside another quest's callback.
local timers = TimerQuest.new()
local runs = { delay = 0, period = 0, times = 0, self = 0, cancelled = 0 }
local failed = false

local function expect(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        failed = true
    end
end

local victim
function Start()
    timers:AddDelayQuest(function() runs.delay = runs.delay + 1 end, 0.5)
    timers:AddPeriodQuest(function() runs.period = runs.period + 1 end, 0.2, 1.0)
    timers:AddRunTimesQuest(function() runs.times = runs.times + 1 end, 0.1, 3)
    timers:AddPeriodQuest(function()
        runs.self = runs.self + 1
        return runs.self == 2
    end, 0.1, -1)
    -- Both due at 0.3: the first one added runs later (equal keys: newest first), so the
    -- canceller runs first and its victim never runs.
    victim = timers:AddDelayQuest(function() runs.cancelled = runs.cancelled + 1 end, 0.3)
    timers:AddDelayQuest(function() timers:CancelQuest(victim) end, 0.3)
end

local frames = 0
function Update(now, dt)
    timers:Update(now, dt)
    frames = frames + 1
    if frames == 100 then
        expect(runs.delay == 1, "delay ran " .. runs.delay)
        expect(runs.period == 5, "period ran " .. runs.period)
        expect(runs.times == 3, "run-times ran " .. runs.times)
        expect(runs.self == 2, "self-ending ran " .. runs.self)
        expect(runs.cancelled == 0, "cancelled quest ran " .. runs.cancelled)
        timers:Stop()
        host.exit(failed and 1 or 0)
    end
end

function Stop() end
