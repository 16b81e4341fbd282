-- gx.ImagePicker in the desktop host: a photo comes from --image-picker, the rest is "not available";
-- each request answers once, at a later frame, never inside the call.
local results = {}
local failed = false
local function check(ok, what)
    if not ok then print("TEST FAILED: " .. what); failed = true end
end

function Start()
    local picker = gx.ImagePicker:getInstance()
    check(picker == gx.ImagePicker:getInstance(), "one picker")
    check(tostring(picker):find("^ImagePicker") ~= nil, "type name ImagePicker")
    picker:setListener(function(action, ok, text) results[#results + 1] = {action, ok, text} end)
    picker:openPhoto()
    picker:upload("http://127.0.0.1:1/up", "photo.png")
    check(#results == 0, "answered inside the call")
    local ok, message = pcall(picker.upload, picker, "only one")
    check(not ok and message == "ferror in function 'lua_engine_ImagePicker_upload'.", "argument count")
end

local frames = 0
function Update()
    frames = frames + 1
    if frames < 3 then return end
    check(#results == 2, "two answers, got " .. #results)
    check(results[1] and results[1][1] == "openPhoto" and results[1][2] == true and
          results[1][3]:find("image_picker/photo.png$") ~= nil, "the photo is the host's file")
    check(results[2] and results[2][1] == "upload" and results[2][2] == false and
          results[2][3] == "upload is not available in gamecore-host", "upload is not available")
    local picker = gx.ImagePicker:getInstance()
    picker:removeListener()
    picker:openCamera()
    picker:destoryInstance()
    local ok, message = pcall(picker.openPhoto, picker)
    check(not ok and message == "invalid 'cobj' in function 'lua_engine_ImagePicker_openPhoto'", "gone after destoryInstance")
    host.exit(failed and 1 or 0)
end

function Stop() end
