-- The hero's spell: an effect on the target (a skinned crystal, ribbon trails, sparks) and the
-- damage it deals rising over it in art-font digits.
local M = {}

local PS = gx.MyParticleSystem
local NUMBER_FRAMES = 100          -- how long a damage number shows
local preload, batch
local effects = {}                 -- spells playing
local numbers = {}                 -- {label, frames left}

M.counts = { casts = 0, damageNumbers = 0, peakParticles = 0 }

-- Asks for the effect's textures, mesh and skeleton and the digits' sheet.
function M.prepare(world)
    preload = PS:Create("spell")
    preload:SetEnabled(false)   -- hidden: it only brings what the effect needs
    world.addEffect(preload, 0, 0)
    batch = gx.ArtFontBatchNode:createWithSpriteFile("fx/digits.csprite")
    world.addEffect(batch, 0, 0)
end

function M.isReady()
    return preload:IsReady() and not batch:isLoading()
end

local function showDamage(x, y, amount)
    local label = gx.LabelArtFont:create()
    label:addContent("dmg_", tostring(amount))
    label:setHorzSpace(1)
    label:setAlignType(2)
    label:setScale(3)
    label:setPosition(x, y)
    batch:addChild(label)
    label:runAction(gx.MoveBy:create(NUMBER_FRAMES * 0.016, { x = 0, y = 70 }))
    numbers[#numbers + 1] = { label = label, left = NUMBER_FRAMES }
    M.counts.damageNumbers = M.counts.damageNumbers + 1
end

-- Casts on world point (x, y) for `amount` damage.
function M.cast(world, x, y, amount)
    local effect = PS:Create("spell")
    effect:SetCycle(true)
    world.addEffect(effect, x, y)
    effects[#effects + 1] = { node = effect, left = 150 }
    showDamage(x + (M.counts.casts % 2 == 0 and -60 or 60), y + 110, amount)   -- side by side
    M.counts.casts = M.counts.casts + 1
end

local function age(list, remove)
    for i = #list, 1, -1 do
        local item = list[i]
        item.left = item.left - 1
        if item.left <= 0 then
            remove(item)
            table.remove(list, i)
        end
    end
end

-- Particles alive in the spells now (the map's effect tiles are counted by the world).
function M.alive()
    local alive = 0
    for _, e in ipairs(effects) do alive = alive + e.node:GetTotalActiveNum() end
    return alive
end

function M.update(tileParticles)
    age(effects, function(e) e.node:removeFromParent() end)
    age(numbers, function(n) n.label:removeFromParent() end)
    M.counts.peakParticles = math.max(M.counts.peakParticles, M.alive() + tileParticles)
end

return M
