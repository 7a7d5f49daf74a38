#!/usr/bin/env bash
# Builds the Debian package with CPack from a built tree, unpacks it into a
# fresh root and checks what it holds and depends on, then starts the
# unpacked program on Qt's offscreen platform and requires it to stay up.
# Usage: check-debian-package.sh <build dir>
set -euo pipefail
bin=$1
id=org.kelvara.Kelvara
work=$(mktemp -d /tmp/kelvara-deb.XXXXXX)
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB --config "$bin/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$work"/out/kelvara_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single kelvara_*.deb"
deb=${debs[0]}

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
         usr/share/icons/hicolor/scalable/apps/$id.svg; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for n in 16 22 24 32 48 64 128 256 512; do
  [ -f "$root/usr/share/icons/hicolor/${n}x${n}/apps/$id.png" ] || fail "the package lacks the ${n}x${n} icon"
done
[ -x "$root/usr/bin/kelvara" ] || fail "/usr/bin/kelvara is not executable"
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
module=$(cd "$root" && find usr/lib -name kelvara-ffmpeg.so | head -1)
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
strings "$root/usr/bin/kelvara" | grep -qx "$rel" || fail "the program does not look for its module at $rel"
echo "the program looks for it at $rel from its own folder"

# The unpacked program starts and keeps running. Without PULSE_SERVER it says
# that sound is unavailable and runs on without sound.
QT_QPA_PLATFORM=offscreen HOME="$work" "$root/usr/bin/kelvara" >"$work/run.log" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
  status=0
  wait "$pid" || status=$?
  pid=""
  cat "$work/run.log" >&2
  fail "the installed program ended within 2 s (status $status)"
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "the package installs and its program starts"
