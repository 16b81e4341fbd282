#!/usr/bin/env bash
# Builds the demo's content the way a content team would, with gamecore-tool only:
#   publish.sh GAMECORE_TOOL OUT_DIR
# The pictures and the model are drawn by sources/make_art.py into OUT_DIR/src; the tool turns
# them into sprite sheets, the world map with its slices, a mesh and its skeleton, and checks the
# effects, the HUD layout and the imp's skeleton before anything is packed.
# OUT_DIR/assets   the app's assets: game.data (content/ and the font) and the shipped Version.xml
# OUT_DIR/server   what the update server serves: remote.json, its signature remote.json.sig and
#                  patch 1 (content + patch/)
# OUT_DIR/keys     the update key pair (made once, kept across publishes): update.key signs the
#                  description; its public half ships in game.data as the script module "update_key"
#                  and the game refuses descriptions it did not sign. A real team keeps update.key
#                  away from the content and the servers.
set -euo pipefail
tool=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# build_art SRC STAGE: draws the sources into SRC and builds them into STAGE.
build_art() {
    local src=$1 stage=$2
    rm -rf "$src"
    mkdir -p "$src" "$stage/chars" "$stage/monsters" "$stage/decor" "$stage/fx" "$stage/maps" "$stage/ui" \
        "$stage/assets/effect/texture" "$stage/assets/effect/mesh"
    cp -r "$here/sources/." "$src/"
    python3 "$here/sources/make_art.py" "$src"
    "$tool" sheet build "$src/hero" "$stage/chars/hero.csprite" >/dev/null
    "$tool" sheet build "$src/wolf" "$stage/chars/wolf.csprite" >/dev/null
    "$tool" sheet build "$src/imp" "$stage/monsters/imp.csprite" >/dev/null
    "$tool" sheet build "$src/decor" "$stage/decor/tree.csprite" --desc "$src/decor/tree.json" >/dev/null
    "$tool" sheet build "$src/decor" "$stage/decor/flag.csprite" --desc "$src/decor/flag.json" >/dev/null
    "$tool" sheet build "$src/digits" "$stage/fx/digits.csprite" >/dev/null
    cp "$src"/ui/*.png "$stage/ui/"
    cp "$src"/effect/texture/*.png "$stage/assets/effect/texture/"
    "$tool" mesh import "$src/models/crystal.gltf" --out "$stage/assets/effect/mesh" --name crystal >/dev/null
    "$tool" mesh check "$stage/assets/effect/mesh/crystal.mesh" "$stage/assets/effect/mesh/crystal.skeleton" >/dev/null
    "$tool" map build "$src/map/world.json" "$stage/maps/world.map" --content "$stage" >/dev/null
    "$tool" effect check "$stage"/assets/effect/script/*.xml >/dev/null
    "$tool" layout check "$stage/ui/hud.layout" "$stage/ui/settings.layout" >/dev/null
    "$tool" skeleton check "$stage/monsters/imp.json" >/dev/null
}

rm -rf "$out/stage" "$out/assets" "$out/server"
mkdir -p "$out/stage/v0/fonts" "$out/assets" "$out/server"
cp -r "$here/content/." "$out/stage/v0/"
cp "$font" "$out/stage/v0/fonts/"
build_art "$out/src" "$out/stage/v0"
mkdir -p "$out/keys"
[ -f "$out/keys/update.key" ] || "$tool" keygen "$out/keys/update.key" >/dev/null
printf 'return "%s"\n' "$(cat "$out/keys/update.key.pub")" >"$out/stage/v0/update_key.lua"
# Version 1 is version 0 with the patch sources laid over it: one script and one image change.
cp -r "$out/stage/v0" "$out/stage/v1"
cp -r "$here/patch/." "$out/stage/v1/"

"$tool" pack create --compress "$out/assets/game.data" "$out/stage/v0" >/dev/null
"$tool" version --xml "$out/assets/Version.xml" --app-version 1 --app-name 1.0 >/dev/null
"$tool" pack diff --compress "$out/stage/v0" "$out/stage/v1" "$out/stage/p1.data" >/dev/null
"$tool" version --json "$out/server/remote.json" --sign "$out/keys/update.key" --stage "$out/server" --app-version 1 \
    1="$out/stage/p1.data",cfg=1,map=1 >/dev/null
