-- A stall longer than 0.2 s (the clock jumps by half a second) reaches Update as one frame of
-- 1/60 s; the engine time still shows the real jump.
local frame = 0
local failed = false

local function expect(ok, what)
    if not ok then
        print("TEST FAILED: " .. what)
        failed = true
    end
end

function Start() end

function Update(now, dt)
    frame = frame + 1
    if frame == 1 then
        expect(dt == 0, "first frame delta " .. dt)
    elseif frame == 2 then
        expect(math.abs(dt - 0.02) < 1e-6, "ordinary delta " .. dt)
        host.advanceClock(0.5)
    elseif frame == 3 then
        expect(math.abs(dt - 1 / 60) < 1e-6, "delta after a stall " .. dt)
        expect(math.abs(now - 0.56) < 1e-4, "engine time after a stall " .. now)
    elseif frame == 4 then
        expect(math.abs(dt - 0.02) < 1e-6, "ordinary delta again " .. dt)
        host.exit(failed and 1 or 0)
    end
end

function Stop() end
