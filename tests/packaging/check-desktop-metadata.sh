#!/usr/bin/env bash
# The desktop entry and the AppStream metainfo pass their validators, name one
# application id, and the icon exists in every hicolor size at its size.
# Usage: check-desktop-metadata.sh <source dir> <build dir>
set -euo pipefail
src=$1
bin=$2
id=org.kelvara.Kelvara
desktop="$src/data/$id.desktop"
metainfo="$bin/data/$id.metainfo.xml"
fail() { echo "FAIL: $*" >&2; exit 1; }

desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
# Pedantic: every remark is printed; only errors and warnings fail it.
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli rejects $metainfo"

value() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(value Name)" = Kelvara ] || fail "Name is '$(value Name)'"
[ -n "$(value GenericName)" ] || fail "no GenericName"
[ "$(value Categories)" = "AudioVideo;Audio;Player;" ] || fail "Categories are '$(value Categories)'"
[ "$(value Exec)" = kelvara ] || fail "Exec is '$(value Exec)' (the program takes no file arguments)"
[ "$(value Icon)" = "$id" ] || fail "Icon is '$(value Icon)'"
# What Qt's xcb platform puts into WM_CLASS: the executable's name, twice.
[ "$(value StartupWMClass)" = kelvara ] || fail "StartupWMClass is '$(value StartupWMClass)'"
! grep -q '^MimeType=' "$desktop" || fail "a MimeType list, though files open only through the dialog"

grep -q "<id>$id</id>" "$metainfo" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "the metainfo does not launch $id.desktop"
grep -q '<binary>kelvara</binary>' "$metainfo" || fail "the metainfo does not provide the binary"
! grep -q '@' "$metainfo" || fail "an unconfigured @VARIABLE@ in the metainfo"
# The project's licence, the one in COPYING; who makes it; the release this
# tree is (the version CMake gives the package), with its date.
grep -q '<project_license>GPL-2.0-or-later</project_license>' "$metainfo" || fail "the metainfo's project licence is not GPL-2.0-or-later"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$src/COPYING" && grep -q 'Version 2, June 1991' "$src/COPYING" \
  || fail "COPYING is not the GNU GPL version 2"
grep -Eq '<developer_name>[^<]+</developer_name>' "$metainfo" || fail "the metainfo names no developer"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$bin/CMakeCache.txt")
grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" \
  || fail "the metainfo has no dated release $version"
# Screenshots and web addresses are real or absent: an image the package
# does not hold must be on the project's own site, which has to be named.
if grep -q '<screenshot' "$metainfo"; then
  grep -Eq '<image[^>]*>https://' "$metainfo" || fail "a screenshot that is not an https address"
fi
! grep -Eq 'https?://(www\.)?kelvara\.org' "$metainfo" || fail "the metainfo names the placeholder address kelvara.org"

icons="$src/data/icons/hicolor"
grep -q '<svg' "$icons/scalable/apps/$id.svg" || fail "no scalable SVG icon"
for n in 16 22 24 32 48 64 128 256 512; do
  png="$icons/${n}x${n}/apps/$id.png"
  [ -f "$png" ] || fail "no $png"
  size=$(identify -format '%m %wx%h' "$png") || fail "identify cannot read $png"
  [ "$size" = "PNG ${n}x${n}" ] || fail "$png is '$size'"
done
echo "desktop entry, metainfo and icons are valid"
