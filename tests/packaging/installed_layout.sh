#!/usr/bin/env bash
# Installs the build tree under a fresh prefix and checks what a desktop, a shell and the
# program's Help expect to find there.
# Usage: installed_layout.sh BUILD_DIR SOURCE_DIR VERSION
set -euo pipefail
build=$1 source=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

id=example.tidalux.Tidalux
program=$prefix/libexec/tidalux/Tidalux
check "the program file is in its own folder" '[[ -x $program && ! -L $program ]]'
check "bin/Tidalux leads to the program file" \
  '[[ -L $prefix/bin/Tidalux && $(readlink -f "$prefix/bin/Tidalux") == $(readlink -f "$program") ]]'
check "tidalux-cli is on PATH" '[[ -x $prefix/bin/tidalux-cli ]]'
check "Tidalux --version through bin/ reads the program file's version" \
  '[[ $(env -u DISPLAY "$prefix/bin/Tidalux" --version) == "Tidalux $version" ]]'
check "tidalux-cli --version" '[[ $("$prefix/bin/tidalux-cli" --version) == "tidalux-cli $version" ]]'
for page in "$source"/res/help/*; do
  [[ -e $page ]] || continue
  check "help file $(basename "$page") lies beside the program file" \
    'cmp -s "$page" "$prefix/libexec/tidalux/$(basename "$page")"'
done
desktop=$prefix/share/applications/$id.desktop
check "desktop entry installed" '[[ -f $desktop ]]'
check "the desktop entry starts the command on PATH with the chosen files" \
  'grep -qx "Exec=Tidalux %F" "$desktop" && [[ -x $prefix/bin/$(sed -n "s/^TryExec=//p" "$desktop") ]]'
icon=$(sed -n 's/^Icon=//p' "$desktop")
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x$size/apps/$icon.png
  check "icon $png is a ${size}x$size PNG" \
    '[[ $(od -An -tx1 -j16 -N8 "$png" | tr -d " \n") == $(printf "%08x%08x" "$size" "$size") ]]'
done
check "scalable icon" 'grep -q "<svg" "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"'
metainfo=$prefix/share/metainfo/$id.metainfo.xml
check "metainfo names the desktop entry" 'grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$metainfo"'
check "metainfo carries this release" 'grep -q "<release version=\"$version\"" "$metainfo"'
for page in Tidalux tidalux-cli; do
  man=$prefix/share/man/man1/$page.1.gz
  check "man page $page carries version $version" 'zcat "$man" | grep -q "^\.TH .* \"Tidalux $version\""'
  if command -v groff >/dev/null; then
    check "man page $page formats without warnings" \
      '[[ -z $(zcat "$man" | groff -man -Tutf8 -ww -z 2>&1) ]]'
  fi
done
exit $fail
