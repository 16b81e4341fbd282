-- Runs from the assets pack "game.data" that gamecore-tool built from this folder: this file, the
-- module it requires and the data files all come from packs. Beside the pack lies a protected
-- loose file; the patch pack in the writable directory overrides data/shared.txt.
local util = require("lib.util")

local failures = 0
local function check(ok, what)
    if not ok then
        failures = failures + 1
        print("TEST FAILED: " .. what)
    end
end

local files = gx.FileUtils:getInstance()
check(util.answer == 42, "require is served from the assets pack")
check(files:getStringFromFileSystem("secret.txt") == "the secret text\n", "a protected file is restored")
check(files:getStringFromFileSystem("data/shared.txt") == "from the patch pack\n",
      "a file in both packs comes from the patch pack")
check(files:getStringFromFileSystem("data/assets_only.txt") == "only in the assets pack\n",
      "a file only in the assets pack is found there")
check(files:getMD5FromFileSystem("data/shared.txt") == md5("from the patch pack\n"), "the MD5 of a pack file")
check(files:getStringFromFileSystem("nowhere.txt") == nil, "a missing file reads as nothing")
check(files:getMD5FromFileSystem("nowhere.txt") == "", "a missing file has an empty MD5")
check(files:isFileExist("lib/util.lua"), "a pack file exists for the file utility")

local service = gx.ResService:getInstance()
check(service:readFromPatchWriteToDisk("data/shared.txt") == true, "extracting a pack file")
check(service:readFromPatchWriteToDisk("data/shared.txt") == true, "extracting it again")
check(service:readFromPatchWriteToDisk("../escape.txt") == false, "a name leaving the directory is refused")
check(service:readFromPatchWriteToDisk("nowhere.txt") == false, "a missing file is not extracted")
local extracted = io.open(files:getWritablePath() .. "data/shared.txt", "rb")
check(extracted ~= nil and extracted:read("*a") == "from the patch pack\n", "the extracted file is on disk")
if extracted then extracted:close() end

function Start()
    host.exit(failures == 0 and 0 or 1)
end

function Stop() end
