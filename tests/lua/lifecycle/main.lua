-- Counts the lifecycle calls and quits with status 3 after 50 frames; Stop checks the counts.
local starts, updates, stops = 0, 0, 0

function Start()
    starts = starts + 1
end

function Update(now, dt)
    updates = updates + 1
    if updates == 50 then host.exit(3) end
end

function Stop()
    stops = stops + 1
    print(string.format("lifecycle: start %d, update %d, stop %d", starts, updates, stops))
    if starts ~= 1 or updates ~= 50 or stops ~= 1 then print("TEST FAILED") end
end
