#!/usr/bin/env bash
# Installs the portable folder twice and checks that the second install keeps the user's
# catalogue and pictures; also lays out a folder with the package's launcher.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR, run by CTest (it checks the home CTest gives it).
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# CTest gives every suite a home of its own in the build folder: nothing here may reach the user's.
for v in HOME XDG_CONFIG_HOME XDG_DATA_HOME XDG_STATE_HOME XDG_CACHE_HOME; do
  case "${!v:-}" in "$build"/test-home/install*) ;; *) fail "$v is ${!v:-unset}, not under $build/test-home" ;; esac
done

dir="$work/Мой каталог"  # a space and Cyrillic in the path on purpose
cmake --install "$build" --prefix "$dir" >/dev/null

for f in Vantorel_2021 vantorel-db; do
  [ -x "$dir/$f" ] || fail "$f missing or not executable"
done
[ -d "$dir/DATA/IMAGE/1" ] && [ -d "$dir/DATA/IMAGE/2" ] || fail "picture folders missing"
# Width and height from the PNG header
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ print $3 * 256 + $4 "x" $7 * 256 + $8 }'; }
for s in 48 64 128 256; do
  [ "$(png_size "$dir/icons/hicolor/${s}x$s/apps/vantorel-db.png")" = "${s}x$s" ] || fail "icon $s"
done
[ "$(sqlite3 "$dir/DATA/BD.bin" 'SELECT COUNT(*) FROM sqlite_master WHERE type="table"')" -gt 0 ] \
  || fail "the catalogue made at install holds no tables"
[ "$(sqlite3 "$dir/DATA/BD.bin" 'SELECT COUNT(*) FROM BD')" = 0 ] || fail "the new catalogue is not empty"

desktop="$dir/vantorel-db.desktop"
grep -qx "Exec=\"$dir/Vantorel_2021\"" "$desktop" || fail "Exec: $(grep ^Exec= "$desktop")"
grep -qx "Path=$dir" "$desktop" || fail "Path: $(grep ^Path= "$desktop")"
grep -qx "Icon=$dir/icons/hicolor/256x256/apps/vantorel-db.png" "$desktop" || fail "Icon"
grep -qx 'Name\[ru\]=Vantorel DB — учёт радиодеталей' "$desktop" || fail "Name[ru]"
grep -qx 'Categories=Office;Database;Electronics;' "$desktop" || fail "Categories"
if command -v desktop-file-validate >/dev/null; then desktop-file-validate "$desktop"; fi

# The user's data between two installs
sqlite3 "$dir/DATA/BD.bin" "INSERT INTO BD (Naimenovanie) VALUES ('Резистор 10 кОм')"
printf 'picture 1' >"$dir/DATA/IMAGE/1/1.jpg"
printf 'picture 2' >"$dir/DATA/IMAGE/2/1.jpg"
before=$(cd "$dir/DATA" && find . -type f -exec sha256sum {} + | sort)
cmake --install "$build" --prefix "$dir" >"$work/second.log"
after=$(cd "$dir/DATA" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the second install changed DATA: $before // $after"
grep -q "Kept the catalogue" "$work/second.log" || fail "no word on the kept catalogue"

# A relative prefix still gives the desktop entry absolute paths; a folder spelt "Data", as on
# Windows, is left alone and named in a warning.
mkdir -p "$work/rel/Data"
printf 'old' >"$work/rel/Data/BD.bin"
(cd "$work" && cmake --install "$build" --prefix rel/ >"$work/rel.log" 2>&1)
grep -qx "Exec=\"$work/rel/Vantorel_2021\"" "$work/rel/vantorel-db.desktop" || fail "relative prefix: $(grep ^Exec= "$work/rel/vantorel-db.desktop")"
grep -qx "Path=$work/rel" "$work/rel/vantorel-db.desktop" || fail "relative prefix: Path"
grep -q "rename it to DATA" "$work/rel.log" || fail "no warning about the Data folder"
[ "$(cat "$work/rel/Data/BD.bin")" = old ] || fail "the Data folder was touched"

# The package's launcher on the first and a later start, with the program swapped for a stub
# that only shows where it was started.
prog="$work/opt"
mkdir -p "$prog"
cp "$build/tools/vantorel-db" "$prog/vantorel-db"
printf '#!/bin/sh\npwd >started-in\n' >"$prog/Vantorel_2021"
chmod 755 "$prog/Vantorel_2021"
home="$work/home"
mkdir -p "$home"
HOME=$home XDG_DATA_HOME= VANTOREL_PROGRAM_DIR=$prog sh "$source/packaging/vantorel-db-start"
user="$home/.local/share/vantorel-db"
[ "$(cat "$user/started-in")" = "$user" ] || fail "the launcher did not start the program in $user"
[ -d "$user/DATA/IMAGE/1" ] && [ -d "$user/DATA/IMAGE/2" ] && [ -f "$user/DATA/BD.bin" ] || fail "launcher layout"
sqlite3 "$user/DATA/BD.bin" "INSERT INTO BD (Naimenovanie) VALUES ('Диод')"
printf 'picture' >"$user/DATA/IMAGE/2/7.jpg"
before=$(cd "$user/DATA" && find . -type f -exec sha256sum {} + | sort)
printf '#!/bin/sh\necho new >started-in\n' >"$prog/Vantorel_2021"
HOME=$home XDG_DATA_HOME= VANTOREL_PROGRAM_DIR=$prog sh "$source/packaging/vantorel-db-start"
[ "$(cat "$user/started-in")" = new ] || fail "the launcher did not bring the program up to date"
after=$(cd "$user/DATA" && find . -type f -exec sha256sum {} + | sort)
[ "$before" = "$after" ] || fail "the launcher changed DATA"
echo "install: ok"
