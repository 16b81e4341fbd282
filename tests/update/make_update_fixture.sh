#!/usr/bin/env bash
# Publishes a small update the way a content team would, with gamecore-tool only:
#   make_update_fixture.sh GAMECORE_TOOL OUT_DIR
#
# Content versions v0..v6 become patches 1..6 ("pack diff" of each version against the one
# before), described by "version" in OUT_DIR/root/remote.json and staged under OUT_DIR/root, the
# directory the update server serves. Beside them:
#   root/remote_corrupt.json   patches 1..6 and a patch 7 that is not a pack (its MD5 is right)
#   root/extra/ex1/extra_00.data, root/map/m12.data   an extra pack and a map pack
#   seed_local123/             a device that merged 1, 2 and a different patch 3
#   seed_uptodate/             a device that merged 1..6
#   seed_ondisk/               seed_local123 plus download files already on disk: patch 4
#                              complete, patch 5 complete but wrong, patch 6 half, the extra
#                              pack half (for a job of unknown size)
#   fixture.lua                MD5s and sizes the scripts need
set -euo pipefail
tool=$1
out=$2
rm -rf "$out"
mkdir -p "$out"
cd "$out"

noise() { head -c "$1" /dev/urandom >"$2"; }

# ---- content versions ----
mkdir -p v0/content
echo "a0" >v0/content/a.txt
echo "b0" >v0/content/b.txt
echo "keep" >v0/content/keep.txt
step() {   # step N: vN starts as a copy of v(N-1)
    rm -rf "v$1"
    cp -r "v$(($1 - 1))" "v$1"
    noise 150000 "v$1/content/blob$1.bin"
}
step 1; echo "a1" >v1/content/a.txt
step 2; echo "b2" >v2/content/b.txt; echo "c2" >v2/content/c.txt
step 3; echo "a3" >v3/content/a.txt
step 4; echo "d4" >v4/content/d.txt
step 5; echo "b5" >v5/content/b.txt
step 6; echo "a6" >v6/content/a.txt; echo 'return "patched 6"' >v6/patched.lua
# The patch 3 a device got from an earlier publication: same version, other bytes.
cp -r v2 v3bad; noise 150000 v3bad/content/blob3.bin; echo "a3 old" >v3bad/content/a.txt

for n in 1 2 3 4 5 6; do
    "$tool" pack diff --compress "v$((n - 1))" "v$n" "p$n.data" >/dev/null
done
"$tool" pack diff --compress v2 v3bad p3bad.data >/dev/null

# ---- the server's directory ----
patches=(1=p1.data,cfg=1,map=1 2=p2.data,cfg=2,map=1 3=p3.data,cfg=3,map=2 4=p4.data,cfg=4,map=2
         5=p5.data,cfg=5,map=3 6=p6.data,cfg=6,map=3)
"$tool" version --json root/remote.json --stage root --app-version 7 --app-size 123456 \
    --app-url http://example.invalid/app.apk "${patches[@]}" >/dev/null
noise 40000 corrupt.bin
"$tool" version --any-patch --json root/remote_corrupt.json --stage root "${patches[@]}" 7=corrupt.bin,subdir=c7,cfg=7,map=3 >/dev/null

mkdir -p extra_src/content map_src/map12
noise 120000 extra_src/content/extra.bin
noise 120000 map_src/map12/terrain.bin
"$tool" pack create --compress ex1.data extra_src >/dev/null
"$tool" pack create --compress m12.data map_src >/dev/null
mkdir -p root/extra/ex1 root/map
cp ex1.data root/extra/ex1/extra_00.data
cp m12.data root/map/m12.data

# ---- devices ----
device() {   # device DIR PATCH...: a patch pack with the patches merged and their Version.xml
    local dir=$1; shift
    mkdir -p "$dir" empty
    "$tool" pack create "$dir/game.data" empty >/dev/null
    local args=() n=1
    for patch in "$@"; do
        "$tool" pack merge "$dir/game.data" "$patch" >/dev/null
        args+=("$n=$patch,cfg=$n,map=1")
        n=$((n + 1))
    done
    "$tool" version --xml "$dir/Version.xml" --app-version 5 --app-name 1.0 "${args[@]}" >/dev/null
}
device seed_local123 p1.data p2.data p3bad.data
device seed_uptodate p1.data p2.data p3.data p4.data p5.data p6.data
cp -r seed_local123 seed_ondisk
mkdir -p seed_ondisk/patchs
cp p4.data seed_ondisk/patchs/4.data
noise "$(stat -c %s p5.data)" seed_ondisk/patchs/5.data
head -c "$(($(stat -c %s p6.data) / 2))" p6.data >seed_ondisk/patchs/6.data
head -c "$(($(stat -c %s ex1.data) / 2))" ex1.data >seed_ondisk/patchs/ex1.data

md5() { md5sum "$1" | cut -c1-32 | tr a-f A-F; }
cat >fixture.lua <<EOF
-- Written by make_update_fixture.sh.
return {
    md5 = { p3 = "$(md5 p3.data)", p6 = "$(md5 p6.data)", ex1 = "$(md5 ex1.data)", m12 = "$(md5 m12.data)" },
    size = { p3 = $(stat -c %s p3.data), p6 = $(stat -c %s p6.data), ex1 = $(stat -c %s ex1.data),
             m12 = $(stat -c %s m12.data) },
}
EOF
