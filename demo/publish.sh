#!/usr/bin/env bash
# Builds the demo's content the way a content team would, with gamecore-tool only:
#   publish.sh GAMECORE_TOOL OUT_DIR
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

rm -rf "$out/stage" "$out/assets" "$out/server"
mkdir -p "$out/stage/v0/fonts" "$out/assets" "$out/server"
cp -r "$here/content/." "$out/stage/v0/"
cp "$font" "$out/stage/v0/fonts/"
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
