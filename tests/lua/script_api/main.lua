-- The script API as game code sees it: every class under its script name, with its parent and its
-- methods, walked against the classes the running game registered. A missing or misnamed entry
-- fails the run. The tables are written here from the API's documentation, not read from the code.

local failures = 0
local function fail(text)
    print("TEST FAILED: " .. text)
    failures = failures + 1
end

-- The engine's base classes that the API names by role.
local REF, NODE, SPRITE, SCENE, TIMED_ACTION, NINE_SLICE = "gx.Ref", "gx.Node", "gx.Sprite", "gx.Scene",
    "gx.ActionInterval", "gx.Scale9Sprite"
local CONTROL, PUSH_BUTTON = "gx.Control", "gx.ControlButton"

-- name, type name, parent type name (false: none), module word of its bindings, methods
local CLASSES = {
    {"TimerQuest", "TimerQuest", false, "system",
     {"new", "AddDelayQuest", "AddPeriodQuest", "AddRunTimesQuest", "CancelQuest", "Stop", "Update"}},
    {"VersionManager", "VersionManager", REF, "system",
     {"new", "getInstance", "releaseInstance", "InitLocalFiles", "InitDB", "GetVersionInfo", "SetUpdateCallBack",
      "resetHandles", "setIsCallbackProgress", "setLevelPackSpeed", "LoadNextDiffPatch", "LoadLevelPack",
      "LoadExtraPack", "LoadConfigPack", "GetLevelDiffPack", "getDiffArray", "CancelJob", "ClearLocalVersionXml",
      "isFullNewApk", "GetMaxPackVersion", "GetLocalMaxCfgVersion", "SubmitLog", "PatchDBFile", "PatchDBFinished",
      "LoadPatchDBFinished"}},
    {"DownloadManager", "DownloadManager", REF, "system",
     {"new", "getInstance", "releaseInstance", "LoadRoleLevelPack", "LoadMapPack", "SetUpdateCallBack",
      "setIsCallbackProgress", "resetHandles", "CancelJob"}},
    {"NetManager", "NetManager", REF, "net", {"getInstance", "connect", "disconnect", "update"}},
    {"UserMsgAdapter", "UserMsgAdapter", false, "net", {"ReadFMT", "WriteBegin", "Send", "WriteFMT"}},
    {"gx.ResService", "gx.ResService", REF, "engine",
     {"getInstance", "new", "SetRemoteUrlPath", "CheckGamePatchCompress", "postHttpTask", "asyncHttpRequest",
      "readFromPatchWriteToDisk"}},
    {"gx.MapInstance", "gx.MapInstance", REF, "engine",
     {"new", "create", "setScheduler", "update", "unscheduleAllSelectors", "getNode", "setResource",
      "LoadTerrainData", "OnLoadedTerrainData", "CancelAsyncLoad", "UpdateTerrianNode", "SetSceneInfo",
      "SetBackGroundInfo", "SetMiniMapInfo", "GetMiniMapRes", "GetMiniMapBaseRes", "GetMiniMapWidth",
      "GetMiniMapHeight", "GetSceneWidth", "GetSceneHeight", "GetTileSize", "GetLogicTileWidth",
      "GetLogicTileHeight", "GetTileBox", "CreateTile", "DelTile", "ClearAllTile", "RenderTile", "ClearRenderTile",
      "RenderObject", "RenderCSprite", "RenderListnerCSprite", "UpdateObject", "CreateObjectInfo", "DelObjectInfo",
      "IsObjectActive", "SceneObjectEnterAOI", "SceneObjectLeaveAOI", "CreateZoneInfo", "GetZoneInfo",
      "SetUseZoneInfo", "SetMainRolePos", "SetCameraBox", "SetCurShowLevel", "SetParticalShowLevel",
      "SetParticalVisible", "SetAlphaSpriteValue", "SetWaterSpeedRadio", "CreateWaterEffect", "SetEditorMode",
      "GetPickObject", "Snapshot", "IsBlock", "IsSafeArea", "IsShadowArea", "IsJumpArea", "IsFlyArea",
      "IsWaterArea", "IsStraightLine", "lineDDA", "FixWalkPoint", "FindWalkDirPoint", "FindStraightEnd",
      "asyncLoadTerrainFile", "setObjectAOICallback", "findWay", "getZoneData"}},
    {"gx.GameScene", "gx.GameScene", SCENE, "engine",
     {"new", "create", "init", "addChild", "addToRenderGroup", "pushIntersect", "asyncIntersectQuery", "isInQuery",
      "getQueryPoint", "isCullDirty", "GetNewVisibleRect", "GetVisibleWorldRect", "worldToUI", "uiToWorld",
      "worldToScreen", "screenToWorld", "uiToScreen", "screenToUI", "getCamera", "getUICamera", "preDraw",
      "afterDraw", "setPickHandler"}},
    {"gx.SceneCamera", "gx.SceneCamera", REF, "engine",
     {"new", "init", "restore", "getEye", "setEye", "setEyeXY", "setOffset", "getScale", "setScale", "pitch", "yaw",
      "roll", "isDirty", "setDirty", "setViewMatrix", "getUpdateFlag", "setUpdateFlag"}},
    {"gx.ResSpriteAnimate", "gx.ResSpriteAnimate", TIMED_ACTION, "engine",
     {"new", "create", "init", "changeAnimation", "getAnimName", "getResName", "isHaveAnimation",
      "getCurrentAnimation", "setCustomCycleTime", "getCustomCycleTime", "setSpeedUpRatio", "getSpeedUpRatio",
      "useExternIndex", "setGhostingEffect", "setGhostParam", "getGhostSprite", "getGhostSpriteByName",
      "getAnimEndFuncId", "setResource", "startWithTarget", "isDone", "clone", "reverse", "setAnimEndFuncId",
      "setTrigger"}},
    {"gx.SpriteUI", "gx.SpriteUI", SPRITE, "engine",
     {"new", "create", "createWithFile", "createWithData", "createWithSpriteFrame", "setResFile", "setResCsprite",
      "setImageName", "OnTextureFinish", "createWithResCSpriteLoader", "createWithResCSpriteLoaderNotify"}},
    {"gx.Scale9SpriteUI", "gx.Scale9SpriteUI", NINE_SLICE, "engine",
     {"new", "create", "createWithFile", "createWithResCSpriteLoader", "createWithSpriteFrame", "setResFile",
      "setResCsprite"}},
    {"gx.PolySpriteUI", "gx.PolySpriteUI", SPRITE, "engine", {"new", "create"}},
    {"gx.SpriteLUT", "gx.SpriteLUT", SPRITE, "engine", {"new", "create", "setResFile"}},
    {"gx.LabelArtFont", "gx.LabelArtFont", SPRITE, "engine",
     {"new", "create", "createWithSpriteFile", "initWithSpriteFile", "addContent", "clearContent", "setAlignType",
      "setHorzSpace", "setColor", "setOpacity", "getQuadCount", "getQuadPtr", "setResource"}},
    {"gx.ArtFontBatchNode", "gx.ArtFontBatchNode", NODE, "engine",
     {"createWithSpriteFile", "setResource", "sortAllChildren"}},
    {"gx.MyParticleSystem", "gx.MyParticleSystem", NODE, "engine",
     {"new", "Create", "SetStopEmitted", "SetZRotation", "SetCycle", "SetEnabled", "SetParticleSystemScale",
      "ResetData", "SetPlayEndListener", "SetTimeOut"}},
    {"gx.ControlCheckButton", "gx.ControlCheckButton", CONTROL, "engine",
     {"new", "create", "setSelected", "setHighlighted", "setEnabled", "layout", "setOpacity", "getOpacity",
      "setEffect", "setTextInterval", "getTextInterval", "setSelectedSprite", "getSelectedSprite",
      "setBackgroundSprite", "getBackgroundSprite", "setBackgroundSpriteForState", "getBackgroundSpriteForState",
      "setTitleLabel", "getTitleLabel", "setTitleLabelForState", "getTitleLabelForState", "setTitleForState",
      "getTitleForState", "getCurrentTitle", "setTitleColorForState", "getTitleColorForState",
      "getCurrentTitleColor", "setTitleTTFForState", "getTitleTTFForState", "setTitleTTFSizeForState",
      "getTitleTTFSizeForState", "setTitleBMFontForState", "getTitleBMFontForState"}},
    {"gx.ControlRadioProtocal", "gx.ControlRadioProtocal", false, "engine",
     {"setGroupID", "getGroupID", "resetRadioButton"}},
    {"gx.ControlRadioButton", "gx.ControlRadioButton", "gx.ControlCheckButton", "engine",
     {"new", "create", "setSelected", "setGroupID", "getGroupID", "resetRadioButton"}},
    {"gx.ControlRadioButtonEx", "gx.ControlRadioButtonEx", PUSH_BUTTON, "engine",
     {"new", "create", "setSelected", "setGroupID", "getGroupID", "resetRadioButton", "layout",
      "setAudioOnTouchDown", "getAudioOnTouchDown", "registerListener", "removeListener"}},
    {"gx.ControlRadioButtonExListener", "gx.ControlRadioButtonExListener", false, "engine", {"onSizeChanged", "free"}},
    {"gx.ControlRichLabel", "gx.ControlRichLabel", CONTROL, "engine",
     {"new", "create", "setString", "getString", "setDefaultFontSize", "getDefaultFontSize", "setDefaultColor",
      "setDefaultLineHeight", "getDefaultLineHeight", "setShowMode", "getShowMode", "setContentSize",
      "getRichTextSize", "getCursorPos", "layout", "setImageInfo", "addColor", "addInnerActionHandler"}},
    {"gx.ControlLayoutAuxiliary", "gx.ControlLayoutAuxiliary", REF, "engine",
     {"new", "getControl", "getRootCtrl", "createLayoutAuxiliaryByFile"}},
    {"gx.ImagePicker", "ImagePicker", false, "engine",
     {"getInstance", "destoryInstance", "openPhoto", "openCamera", "setListener", "removeListener", "upload", "save",
      "download"}},
}

-- Methods the API adds to the engine's own classes.
local ADDITIONS = {
    {CONTROL, {"setStyle", "applyStyle", "setTouchRectScale", "getTouchRectScale", "initWithColor", "layout",
               "onUISourceLoaded"}},
    {PUSH_BUTTON, {"setScale9Enabled", "isScale9Enabled", "setAudioOnTouchDown", "getAudioOnTouchDown", "setEffect",
                   "setGray", "setContentSizeBase", "setLabelAnchorPoint", "layout"}},
    {NINE_SLICE, {"setEffect"}},
    {"gx.ScrollView", {"setStopCallBack"}},
    {"gx.Director", {"getEngTime", "getEngTimeI", "RecycleCache", "cleanErrorResObj", "dump", "handleTouch"}},
    {"gx.FileUtils", {"getStringFromFileSystem", "getMD5FromFileSystem", "setMd5Path", "setMd5Salt", "setXorKey",
                      "setXorSign", "setZipSign"}},
}

-- Classes whose subsystems are still being built: their rows above stay, and are checked as soon as
-- the class is registered. Remove a name here when its subsystem lands.
local PENDING = {
    ["gx.ControlRichLabel"] = true,                                                        -- rich label
}

-- Methods of registered classes that their subsystem has still to add, by class.
local PENDING_METHODS = {}

-- Methods that do not check their object: calling them with a wrong one is not a test of anything.
local UNCHECKED = {["VersionManager.CancelJob"] = true, ["VersionManager.ClearLocalVersionXml"] = true,
                   -- the message codec reads the whole call itself
                   ["UserMsgAdapter.ReadFMT"] = true, ["UserMsgAdapter.WriteBegin"] = true,
                   ["UserMsgAdapter.Send"] = true, ["UserMsgAdapter.WriteFMT"] = true}

local function resolve(name)
    local value = _G
    for part in name:gmatch("[^.]+") do
        if type(value) ~= "table" then return nil end
        value = rawget(value, part)
    end
    return value
end

-- The class table whose type name is `typeName`, found by walking from a known class.
local function typeOf(class) return class and rawget(class, "__type") end

local pendingMethods = {}
local function isPendingMethod(label, method)
    if not (PENDING_METHODS[label] and PENDING_METHODS[label][method]) then return false end
    pendingMethods[#pendingMethods + 1] = label .. ":" .. method
    return true
end

local function checkMethods(label, class, methods)
    for _, method in ipairs(methods) do
        if type(class[method]) ~= "function" and not isPendingMethod(label, method) then
            fail(label .. " has no method '" .. method .. "'")
        end
    end
end

-- A wrong object gives the error text that names the binding, "lua_<module>_<Class>_<method>".
local function checkBindingNames(name, class, module, methods)
    local short = name:match("([^.]+)$")
    for _, method in ipairs(methods) do
        local f = rawget(class, method)
        if type(f) == "function" and not UNCHECKED[short .. "." .. method] and
           not (PENDING_METHODS[name] and PENDING_METHODS[name][method]) then
            local ok, message = pcall(f, {})
            local binding = "lua_" .. module .. "_" .. short .. "_" .. method
            if ok or type(message) ~= "string" or not message:find("ferror in function '" .. binding .. "'.", 1, true) then
                fail(name .. "." .. method .. " with a wrong object: " .. tostring(message) .. " (expected " .. binding .. ")")
            end
        end
    end
end

local found, pending = 0, {}
for _, row in ipairs(CLASSES) do
    local name, typeName, parent, module, methods = row[1], row[2], row[3], row[4], row[5]
    local class = resolve(name)
    if class == nil then
        if PENDING[name] then pending[#pending + 1] = name else fail("class " .. name .. " is not registered") end
    else
        found = found + 1
        if PENDING[name] then fail(name .. " is registered now: take it off the pending list") end
        if typeOf(class) ~= typeName then fail(name .. " has type name " .. tostring(typeOf(class))) end
        local parentClass = rawget(class, "__parent")
        if parent and typeOf(parentClass) ~= parent then
            fail(name .. " derives from " .. tostring(typeOf(parentClass)) .. ", not " .. parent)
        elseif not parent and parentClass ~= nil then
            fail(name .. " should have no parent, has " .. tostring(typeOf(parentClass)))
        end
        checkMethods(name, class, methods)
        checkBindingNames(name, class, module, methods)
    end
end
for _, row in ipairs(ADDITIONS) do
    local class = resolve(row[1])
    if class == nil then
        if PENDING[row[1]] then pending[#pending + 1] = row[1] .. " (additions)" else fail("class " .. row[1] .. " is not registered") end
    else
        checkMethods(row[1], class, row[2])
    end
end
-- The start-up's registration order: the engine's classes (gx.LabelArtFont and gx.ImagePicker with
-- them), the game-scene group, the UI group, then the shell's network and system modules. Classes
-- still pending are skipped.
local ORDER = {
    "gx.Node", "gx.ImagePicker", "gx.LabelArtFont",
    "gx.ArtFontBatchNode", "gx.MyParticleSystem", "gx.MapInstance", "gx.SceneCamera", "gx.ResService",
    "gx.ResSpriteAnimate", "gx.SpriteUI", "gx.GameScene", "gx.PolySpriteUI", "gx.SpriteLUT",
    "gx.ControlCheckButton", "gx.ControlRadioProtocal", "gx.ControlRadioButton", "gx.ControlRadioButtonExListener",
    "gx.ControlRadioButtonEx", "gx.Scale9SpriteUI", "gx.ControlRichLabel", "gx.ControlLayoutAuxiliary",
    "NetManager", "UserMsgAdapter", "TimerQuest", "VersionManager", "DownloadManager",
}
local previous, previousOrder = nil, 0
for _, name in ipairs(ORDER) do
    local class = resolve(name)
    if class ~= nil then
        local order = rawget(class, "__order")
        if type(order) ~= "number" then
            fail(name .. " has no registration number")
        elseif order <= previousOrder then
            fail(name .. " is registered before " .. previous .. ", not after it")
        else
            previous, previousOrder = name, order
        end
    elseif not PENDING[name] then
        fail("class " .. name .. " is not registered")
    end
end

if type(md5) ~= "function" then fail("the global function md5 is missing") end
if type(bit) ~= "table" or type(bit.band) ~= "function" then fail("the bit-operation library is missing") end

print(string.format("script API: %d classes checked, %d pending: %s", found, #pending, table.concat(pending, ", ")))
print("script API: methods pending: " .. table.concat(pendingMethods, ", "))

function Start() end
function Update() host.exit(failures == 0 and 0 or 1) end
function Stop() end
