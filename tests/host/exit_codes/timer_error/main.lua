local quests
function Start()
    quests = TimerQuest:new()
    quests:AddDelayQuest(function() error("boom in a timer") end, 0.05)
end
local frames = 0
function Update(now, dt)
    quests:Update(now, dt)
    frames = frames + 1
    if frames == 100 then host.exit(0) end
end

function Stop() end
