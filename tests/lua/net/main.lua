-- The network from the scripts' side, against gamecore-server game on loopback: log in, a
-- message with every format letter there and back (plain and compressed), the bad input the
-- server can send, clean disconnects and failed attempts. The connection variant comes from
-- GAMECORE_NET_TYPE (1, 2 or 3), the server's port from GAMECORE_NET_PORT.
local netType = tonumber(os.getenv("GAMECORE_NET_TYPE") or "1")
local port = tonumber(os.getenv("GAMECORE_NET_PORT") or "0")
local net
local failed = false

local function fail(what)
    print("TEST FAILED: " .. what)
    failed = true
    error(what, 0)
end

local function expect(ok, what)
    if not ok then fail(what) end
end

local function eq(got, want, what)
    if got ~= want then fail(what .. ": expected " .. tostring(want) .. ", got " .. tostring(got)) end
end

-- ---- events from the network ----

local events = {}
local readers = {}          -- id -> function reading the body during OnNetRecv
local perFrame, mostPerFrame = 0, 0

function OnNetAsyncConnected(ok, a, b) events[#events + 1] = {kind = "connect", ok = ok, a = a, b = b} end
function OnNetDisconnect(a) events[#events + 1] = {kind = "disconnect", a = a} end
function OnNetRecv(id, a)
    perFrame = perFrame + 1
    local reader = readers[id]
    events[#events + 1] = {kind = "recv", id = id, a = a, values = reader and reader() or nil}
end

local function pack(...) return {n = select("#", ...), ...} end

-- Steps run in a coroutine that Update resumes once per frame.
local function waitFor(condition, what)
    local deadline = os.time() + 15
    while not condition() do
        if os.time() > deadline then fail("timed out waiting for " .. what) end
        coroutine.yield()
    end
end

local function nextEvent(what)
    waitFor(function() return #events > 0 end, what)
    return table.remove(events, 1)
end

local function expectEvent(kind, what)
    local e = nextEvent(what)
    eq(e.kind, kind, what)
    return e
end

local function frames(n)
    for _ = 1, n do coroutine.yield() end
end

local function command(text)
    assert(UserMsgAdapter.WriteBegin(5))
    assert(UserMsgAdapter.WriteFMT("s", text))
    expect(UserMsgAdapter.Send(1), "command sent: " .. text)
end

local function connect()
    expect(net:connect("127.0.0.1", port, 2000) == true, "connect accepted")
    local e = expectEvent("connect", "connection result")
    eq(e.ok, true, "connected")
    eq(e.a, 1, "first constant")
    eq(e.b, 1, "second constant")
end

local function expectDisconnect(what)
    local e = expectEvent("disconnect", what)
    eq(e.a, 1, what .. " constant")
end

-- ---- the steps ----

local letters = "cChHiIlLfsb"
local function sample()
    return {-5, 250, -30000, 65000, -2000000000, 4000000000, -2^40, 2^52, -0.5, "text with ünïcode",
            gx.Data:create("\1\2\3\4\5bytes")}
end

local function writeSample(id)
    assert(UserMsgAdapter.WriteBegin(id))
    expect(UserMsgAdapter.WriteFMT(letters, unpack(sample())), "every letter written")
    expect(UserMsgAdapter.Send(1), "sample sent")
end

local function checkSample(values, what)
    local want = sample()
    eq(values.n, #letters, what .. " field count")
    for i = 1, #letters - 1 do eq(values[i], want[i], what .. " field " .. letters:sub(i, i)) end
    eq(values[#letters]:getBytes(), want[#letters]:getBytes(), what .. " bytes")
end

local function logIn()
    readers[2] = function() return pack(UserMsgAdapter.ReadFMT("CIs")) end
    assert(UserMsgAdapter.WriteBegin(1))
    assert(UserMsgAdapter.WriteFMT("ss", "ada", "secret"))
    expect(UserMsgAdapter.Send(1), "login sent")
    local e = expectEvent("recv", "login reply")
    eq(e.id, 2, "login reply id")
    eq(e.a, 1, "receive constant")
    eq(e.values[1], 0, "login result")
    eq(e.values[2], 1003, "account")
    eq(e.values[3], "welcome ada", "greeting")
end

local function exchangeEveryLetter()
    local read = function() return pack(UserMsgAdapter.ReadFMT(letters)) end
    readers[4], readers[7] = read, read
    writeSample(3)
    local e = expectEvent("recv", "echo")
    eq(e.id, 4, "echo id")
    checkSample(e.values, "echo")
    writeSample(6)   -- comes back compressed
    e = expectEvent("recv", "compressed echo")
    eq(e.id, 7, "compressed echo id")
    checkSample(e.values, "compressed echo")
end

local function surviveBadBodies()
    readers[10] = function() return UserMsgAdapter.ReadFMT("I") end
    readers[23] = function() return UserMsgAdapter.ReadFMT("s") end
    -- 60 at once: never more than 50 in one update, all of them in order.
    mostPerFrame = 0
    command("burst 60 10 16")
    for i = 0, 59 do
        local e = expectEvent("recv", "burst packet " .. i)
        eq(e.values, i, "burst order")
    end
    expect(mostPerFrame <= 50, "at most 50 packets per update, saw " .. mostPerFrame)
    -- An inflation past 128 KiB and a corrupt body are dropped; what follows each arrives.
    command("zbomb 22 131073; sendhex 23 000161; zcorrupt 24; sendhex 23 000162")
    eq(expectEvent("recv", "after the bomb").values, "a", "packet after the bomb")
    eq(expectEvent("recv", "after the corrupt body").values, "b", "packet after the corrupt body")
    -- Three packets and half of a fourth in one write; a packet with an empty body.
    command("split 3 11 20 200; send 12")
    for i = 1, 4 do eq(expectEvent("recv", "split packet " .. i).id, 11, "split id") end
    eq(expectEvent("recv", "empty body").id, 12, "empty body id")
end

local function surviveBadFrames()
    -- Each of these ends the connection; the scripts reconnect and go on.
    for _, bad in ipairs({"badlen 3", "badlen 0", "oversized 300000", "rawhex 00100000000100"}) do
        command(bad)
        expectDisconnect(bad)
        frames(2)
        connect()
    end
    -- The server's last words before it closes still arrive, then the disconnect.
    readers[5] = function() return UserMsgAdapter.ReadFMT("s") end
    command("sendhex 5 0003627965; close")
    eq(expectEvent("recv", "last words").values, "bye", "last words")
    expectDisconnect("server close")
end

local function failedAttempts()
    expect(net:connect("bad host!", port, 1000), "attempt with a bad name started")
    eq(expectEvent("connect", "bad name result").ok, false, "bad name fails")
    expect(net:connect("127.0.0.1", 1, 1000), "attempt at a closed port started")
    eq(expectEvent("connect", "closed port result").ok, false, "closed port fails")
    expect(net:connect(string.rep("h", 46), port, 1000), "attempt with a long name started")
    eq(expectEvent("connect", "long name result").ok, false, "long name fails")
end

local function run()
    net = NetManager:getInstance(netType)
    expect(rawequal(NetManager:getInstance(), net), "one manager")
    connect()
    expect(net:connect("127.0.0.1", port, 2000) == false or netType == 1, "second connect refused")
    if netType == 1 then
        -- Network0 took the second attempt over the open connection: the old one ends first.
        expectDisconnect("replaced connection")
        eq(expectEvent("connect", "replacing connection").ok, true, "replacing connection")
    end
    logIn()
    exchangeEveryLetter()
    surviveBadBodies()
    surviveBadFrames()
    connect()
    logIn()
    net:disconnect()
    frames(1)
    expectDisconnect("manual disconnect")
    failedAttempts()
    frames(5)
    eq(#events, 0, "nothing after the last step")
end

local steps = coroutine.create(run)

function Start() print("net test: variant " .. netType .. ", server port " .. port) end

function Update(now, dt)
    if net then
        perFrame = 0
        net:update()
        if perFrame > mostPerFrame then mostPerFrame = perFrame end
    end
    if coroutine.status(steps) ~= "suspended" then return end
    local ok, err = coroutine.resume(steps)
    if not ok then
        if not failed then print("TEST FAILED: " .. tostring(err)) end
        host.exit(1)
    elseif coroutine.status(steps) == "dead" then
        if net then net:disconnect() net:update() end
        host.exit(failed and 1 or 0)
    end
end
