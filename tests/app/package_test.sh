#!/usr/bin/env bash
# The Debian package made by cpack from the build folder: its file name, its
# files (programs stripped and hardened, manual pages, README and changelog
# compressed, soundmul's bash completion), its fields, lintian without an
# error, a warning or a hardening remark, a desktop entry that
# desktop-file-validate accepts, and AppStream metadata that appstreamcli
# validates, naming the release of the package's version and changelog date.
#   package_test.sh CPACK BUILD_DIR VERSION
set -euo pipefail
cpack=$1 build=$2 version=$3
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
status=0
fail() { echo "FAIL: $*"; status=1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log"; exit 1; }
deb=$out/pelorvane-sound-editor_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { echo "no $deb:"; ls "$out"; exit 1; }

# Files, without the folders.
metainfo=usr/share/metainfo/org.example.pelorvane.sound_editor.metainfo.xml
expected="./usr/bin/pelorvane-sound-editor
./usr/bin/soundmul
./usr/share/applications/pelorvane-sound-editor.desktop
./usr/share/bash-completion/completions/soundmul
./usr/share/doc/pelorvane-sound-editor/README.md.gz
./usr/share/doc/pelorvane-sound-editor/changelog.gz
./usr/share/doc/pelorvane-sound-editor/copyright
./usr/share/doc/pelorvane-sound-editor/docs/window.png
./usr/share/icons/hicolor/scalable/apps/pelorvane-sound-editor.svg
./usr/share/man/man1/pelorvane-sound-editor.1.gz
./usr/share/man/man1/soundmul.1.gz
./$metainfo"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[[ $files == "$expected" ]] || fail "files differ:$(diff <(echo "$expected") <(echo "$files"))"

root=$out/root
dpkg-deb -x "$deb" "$root"
for program in pelorvane-sound-editor soundmul; do
  [[ -x $root/usr/bin/$program ]] || fail "$program is not executable"
  sections=$(readelf -S -W "$root/usr/bin/$program")
  grep -qE '\.(symtab|debug_info) ' <<<"$sections" && fail "$program is not stripped"
  # Hardened as Debian builds its programs: position-independent, its
  # relocations read-only and bound at start (full RELRO), a stack protector
  # and fortified functions.
  binary=$root/usr/bin/$program
  dynamic=$(readelf -d -W "$binary")
  symbols=$(readelf --dyn-syms -W "$binary")
  readelf -h "$binary" | grep -qE 'Type: +DYN' && grep -qE '\(FLAGS_1\).* PIE' <<<"$dynamic" ||
    fail "$program is not position-independent"
  readelf -l -W "$binary" | grep -q GNU_RELRO || fail "$program has no read-only relocations (RELRO)"
  grep -qE '\(FLAGS\).* BIND_NOW|\(FLAGS_1\).* NOW' <<<"$dynamic" || fail "$program is not bound at start (BIND_NOW)"
  grep -q ' __stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE ' __[a-z0-9_]+_chk(@| |$)' <<<"$symbols" || fail "$program calls no fortified function"
done
for page in "$root"/usr/share/man/man1/*.gz; do
  warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man cannot read $page"
  [[ -z $warnings ]] || fail "man warns on $page: $warnings"
done
zcat "$root/usr/share/doc/pelorvane-sound-editor/changelog.gz" >"$out/changelog"
changelog_version=$(dpkg-parsechangelog -l "$out/changelog" -S Version)
[[ $changelog_version == "$version" ]] || fail "the changelog's last entry is $changelog_version, not $version"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == pelorvane-sound-editor ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Section) == sound ]] || fail "Section: $(field Section)"
[[ $(field Recommends) == "fonts-wine, qt6-wayland, pipewire-pulse | pulseaudio" ]] ||
  fail "Recommends: $(field Recommends)"
# Declared by hand (opened at run time) and found by dpkg-shlibdeps.
depends=$(field Depends)
names=$(sed -E 's/ *\([^)]*\)//g; s/ *, */\n/g' <<<"$depends")
for library in libsndfile1 libsoxr0 libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6multimedia6; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library: $depends"
done

validated=$(desktop-file-validate "$root/usr/share/applications/pelorvane-sound-editor.desktop" 2>&1) &&
  [[ -z $validated ]] || fail "desktop-file-validate: $validated"

# AppStream: valid without a single remark, even a pedantic one (--no-net:
# the web addresses are not fetched), and its release is the package's.
validated=$(appstreamcli validate --pedantic --no-net --no-color "$root/$metainfo" 2>&1) &&
  [[ $validated == *'Validation was successful.' && $validated != *[EWIP]:* ]] ||
  fail "appstreamcli validate: $validated"
echo "appstreamcli validate: $validated"
release=$(grep -oE '<release version="[^"]*" date="[^"]*"' "$root/$metainfo")
changelog_date=$(date -u -d "$(dpkg-parsechangelog -l "$out/changelog" -S Date)" +%F)
[[ $release == "<release version=\"$version\" date=\"$changelog_date\"" ]] ||
  fail "the AppStream release is $release, not version $version of $changelog_date"

bash -n "$root/usr/share/bash-completion/completions/soundmul" || fail "the bash completion is no bash script"

# lintian says it should not run as root; it runs all the same. Every remark
# is shown; an error or a warning fails, and so does any hardening remark,
# which lintian gives at the level of information.
if ! lintian --fail-on error,warning --display-info --display-level ">=pedantic" "$deb" \
  >"$out/lintian.log" 2> >(grep -v 'running with root privileges' >&2); then
  fail "lintian reports an error or a warning"
fi
cat "$out/lintian.log"
grep -q ' hardening-' "$out/lintian.log" && fail "lintian finds the programs not hardened"
exit $status
