#!/usr/bin/env bash
# Builds the Debian package with CPack from a built tree, runs lintian on it,
# unpacks it into a fresh root and checks what it holds and depends on, then
# starts the unpacked program on a display of its own (Xvfb) and requires it
# to stay up and its window to carry the installed icon.
# Usage: check-debian-package.sh <build dir>
set -euo pipefail
bin=$1
id=org.kelvara.Kelvara
work=$(mktemp -d /tmp/kelvara-deb.XXXXXX)
pid=""
xvfb=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/out/kelvara_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single kelvara_*.deb"
deb=${debs[0]}

# Debian's own checks: no error (warnings and remarks are printed).
status=0
lintian --fail-on error --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian finds errors in the package (status $status)"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kelvara ] || fail "Package is '$(field Package)'"
[ "$(field Section)" = sound ] || fail "Section is '$(field Section)'"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Version)" ] || fail "no Version"
depends=$(field Depends)
echo "Depends: $depends"
# One alternative in Depends, a comma-separated list, per line.
names=$(echo "$depends" | tr ',' '\n' | sed 's/([^)]*)//g; s/[[:space:]]//g')
grep -x 'timgm6mb-soundfont|fluid-soundfont-gm' >/dev/null <<<"$names" \
  || fail "Depends lacks the sound font (timgm6mb-soundfont | fluid-soundfont-gm)"

root="$work/root"
dpkg-deb -x "$deb" "$root"
for f in usr/bin/kelvara \
         usr/share/applications/$id.desktop \
         usr/share/metainfo/$id.metainfo.xml \
         usr/share/icons/hicolor/scalable/apps/$id.svg \
         usr/share/doc/kelvara/copyright \
         usr/share/doc/kelvara/changelog.gz \
         usr/share/man/man1/kelvara.1.gz; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for n in 16 22 24 32 48 64 128 256 512; do
  [ -f "$root/usr/share/icons/hicolor/${n}x${n}/apps/$id.png" ] || fail "the package lacks the ${n}x${n} icon"
done
[ -x "$root/usr/bin/kelvara" ] || fail "/usr/bin/kelvara is not executable"
# The copyright file gives the project's licence, as the metainfo does; the
# changelog's latest entry is this version.
grep -q '^License: GPL-2+$' "$root/usr/share/doc/kelvara/copyright" || fail "the copyright file does not say GPL-2+"
grep -q '/usr/share/common-licenses/GPL-2' "$root/usr/share/doc/kelvara/copyright" \
  || fail "the copyright file does not point to the GPL's text"
changelog=$(zcat "$root/usr/share/doc/kelvara/changelog.gz") || fail "the changelog does not unpack"
[ "$(sed -n '1s/^kelvara (\([^)]*\)).*/\1/p' <<<"$changelog")" = "$(field Version)" ] \
  || fail "the changelog's latest entry is not version $(field Version)"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli rejects the installed tree"
dynamic=$(readelf -d "$root/usr/bin/kelvara")
if grep -E 'R(UN)?PATH' <<<"$dynamic"; then
  fail "the installed program keeps a library search path"
fi

# Every library the program links must come from a package that Depends names.
# With the merged /usr, dpkg may know a library under /lib or under /usr/lib.
owner() {
  local real candidate
  real=$(readlink -f "$1")
  for candidate in "$1" "${1#/usr}" "/usr${1#/usr}" "$real" "${real#/usr}" "/usr${real#/usr}"; do
    if dpkg -S "$candidate" >"$work/owner" 2>/dev/null; then
      head -1 "$work/owner" | cut -d: -f1
      return 0
    fi
  done
  return 1
}
needed=$(sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' <<<"$dynamic")
[ -n "$needed" ] || fail "the installed program names no libraries"
cache=$(ldconfig -p)
for lib in $needed; do
  path=$(awk -v l="$lib" '$1 == l && /x86-64/ { print $NF; exit }' <<<"$cache")
  [ -n "$path" ] || path=$(awk -v l="$lib" '$1 == l { print $NF; exit }' <<<"$cache")
  [ -n "$path" ] || fail "cannot find $lib"
  pkg=$(owner "$path") || fail "no package owns $path"
  tr '|' '\n' <<<"$names" | grep -x "$pkg" >/dev/null || fail "Depends does not name $pkg (for $lib)"
  echo "$lib comes from $pkg, which Depends names"
done
for pkg in libqt6widgets6 libpulse0 libsndfile1 libsoxr0 libopenmpt0 libfluidsynth3 libfftw3-single3 libflac12; do
  grep -x "$pkg" >/dev/null <<<"$names" || fail "Depends does not name $pkg"
done

# FFmpeg: in the module the program loads on first use, not in the program.
module=$(cd "$root" && find usr/lib -name kelvara-ffmpeg.so -print -quit)
[ -n "$module" ] || fail "the package lacks the FFmpeg module (usr/lib/.../kelvara/kelvara-ffmpeg.so)"
echo "the FFmpeg module is /$module"
if grep -E 'libav(format|codec|util)' <<<"$needed"; then
  fail "the program links FFmpeg itself (it must load it on first use)"
fi
module_needed=$(readelf -d "$root/$module" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
for lib in libavformat libavcodec libavutil; do
  grep -q "^$lib\." <<<"$module_needed" || fail "the module does not link $lib"
done
for pkg in libavformat59 libavcodec59 libavutil57; do
  grep -x "$pkg" >/dev/null <<<"$names" || fail "Depends does not name $pkg (for the FFmpeg module)"
done
exported=$(readelf --dyn-syms -W "$root/$module" | awk '$5 == "GLOBAL" && $7 != "UND" { print $8 }' | sort -u)
[ "$exported" = kelvara_ffmpeg_open ] || fail "the module exports more than kelvara_ffmpeg_open: $exported"
# The program looks for it in one place, relative to its own folder.
rel=$(realpath --relative-to="$root/usr/bin" "$root/$(dirname "$module")")
strings "$root/usr/bin/kelvara" | grep -x "$rel" >/dev/null || fail "the program does not look for its module at $rel"
echo "the program looks for it at $rel from its own folder"

# The unpacked program starts and keeps running on a display of its own,
# its windows with the icon that the package installs in the icon theme,
# found through XDG_DATA_DIRS as the desktop finds /usr/share (and without
# that folder, none: the icon is the installed one). Without PULSE_SERVER it
# says that sound is unavailable (a message box, which carries the icon too).
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
display=":$(tr -dc 0-9 <"$work/display")"
mkdir -p "$work/home" "$work/no-icons"

# Starts the unpacked program with XDG_DATA_DIRS=$1 and puts the first line
# that xprop gives of the _NET_WM_ICON of its first window into $icon.
icon_of_program() {
  env -u PULSE_SERVER DISPLAY="$display" QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_DATA_DIRS="$1" \
    "$root/usr/bin/kelvara" >"$work/run.log" 2>&1 &
  pid=$!
  local window=""
  for _ in $(seq 1 100); do
    window=$(DISPLAY="$display" xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    local status=0
    wait "$pid" || status=$?
    pid=""
    cat "$work/run.log" >&2
    fail "the installed program ended within its first seconds (status $status)"
  fi
  [ -n "$window" ] || fail "the installed program shows no window"
  # The whole of xprop's answer, then its first line: cut short by a pipe,
  # xprop (which writes the icon as text, more than a pipe's first read)
  # could end on SIGPIPE and fail the check.
  icon=$(DISPLAY="$display" xprop -id "$window" -len 8 _NET_WM_ICON) \
    || fail "xprop cannot read the window's icon"
  icon=${icon%%$'\n'*}
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
}
icon_of_program "$root/usr/share:/usr/share"
echo "with the package's icons: $icon"
grep -Eq '_NET_WM_ICON\(CARDINAL\) = .*Icon \([1-9][0-9]* x [1-9][0-9]*\)' <<<"$icon" \
  || fail "the window carries no icon: $icon"
icon_of_program "$work/no-icons"
echo "without them: $icon"
! grep -q 'Icon (' <<<"$icon" || fail "the window has an icon without the installed one"
echo "the package installs, passes lintian, and its program starts with its icon"
