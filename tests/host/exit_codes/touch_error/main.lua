function Start()
    local scene = gx.Scene:create()
    gx.Director:getInstance():runWithScene(scene)
    local listener = gx.EventListenerTouchOneByOne:create()
    listener:registerScriptHandler(function() error("boom in a touch handler") end,
                                   gx.EventListenerTouchOneByOne.EVENT_TOUCH_BEGAN)
    gx.Director:getInstance():getEventDispatcher():addEventListenerWithFixedPriority(listener, 1)
end
local frames = 0
function Update()
    frames = frames + 1
    if frames == 10 then host.exit(0) end
end

function Stop() end
