-- Logs in to the game server with the message codec, then exchanges echo messages that carry
-- every number and string field kind, and checks that each comes back intact. Chat lines the
-- server sends (packet 10: channel, sender, text) go to the handler given to M.onChat.
local M = {}

local ECHO_FORMAT = "cChHiIlLfs"
local ECHOES = 5
local CHAT = 10
local chatHandler = function() end
local net, config, summary, onDone
local waiting = false
local echoesBack = 0
local startedAt = 0
local ANSWER_SECONDS = 60   -- real time (a host without a view runs its frames as fast as it can)

local function finish(ok)
    if not waiting then return end
    waiting = false
    summary.loggedIn = ok
    onDone(ok)
end

local function echoValues(i)
    return -i, 200 + i, -3000 - i, 60000 + i, -70000 * i, 4000000000 + i, -2 ^ 40 - i, 2 ^ 50 + i, 0.5 * i,
        "echo " .. i
end

local function sendEcho(i)
    UserMsgAdapter.WriteBegin(3)
    UserMsgAdapter.WriteFMT(ECHO_FORMAT, echoValues(i))
    UserMsgAdapter.Send(1)
end

function OnNetAsyncConnected(ok)
    if not ok then
        print("demo: could not reach the game server")
        finish(false)
        return
    end
    UserMsgAdapter.WriteBegin(1)
    UserMsgAdapter.WriteFMT("ss", config.user, config.password)
    UserMsgAdapter.Send(1)
end

function OnNetRecv(id)
    if id == CHAT then
        chatHandler(UserMsgAdapter.ReadFMT("Css"))
        return
    end
    summary.messages = summary.messages + 1
    if id == 2 then
        local result, account, text = UserMsgAdapter.ReadFMT("CIs")
        if result ~= 0 then
            print("demo: login refused: " .. tostring(text))
            finish(false)
            return
        end
        summary.account, summary.greeting = account, text
        for i = 1, ECHOES do sendEcho(i) end
    elseif id == 4 then
        echoesBack = echoesBack + 1
        local got = { UserMsgAdapter.ReadFMT(ECHO_FORMAT) }
        local want = { echoValues(echoesBack) }
        for k = 1, #want do
            if got[k] ~= want[k] then
                print(string.format("demo: echo %d field %d came back as %s", echoesBack, k, tostring(got[k])))
                summary.errors = summary.errors + 1
            end
        end
        if echoesBack == ECHOES then finish(summary.errors == 0) end
    end
end

function OnNetDisconnect()
    if waiting then finish(false) end
end

function M.start(cfg, sum, done)
    config, summary, onDone = cfg, sum, done
    waiting = true
    startedAt = os.time()
    net = NetManager:getInstance(cfg.netType or 1)
    net:connect(cfg.gameHost, cfg.gamePort, cfg.connectTimeoutMs or 3000)
end

function M.update()
    if not net then return end
    net:update()
    if waiting then
        if os.time() - startedAt > ANSWER_SECONDS * (config.timeoutScale or 1) then
            print("demo: the game server did not answer")
            finish(false)
        end
    end
end

function M.onChat(handler)
    chatHandler = handler
end

function M.stop()
    if net then net:disconnect() end
end

return M
