#!/usr/bin/env bash
# Makes what a Windows user downloads, into build-windows/dist/:
#   KestruneTrellisor-<version>-setup.exe   the installer (Debian's NSIS)
#   KestruneTrellisor-<version>-portable.zip both programs and a file "portable", which keeps the
#                                            program's home beside the programs
# from the programs that scripts/build-windows.sh built (it is run first when they are missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-windows
build=$work/build
dist=$work/dist

fail() {
  echo "package-windows: $*" >&2
  exit 1
}

if ! command -v makensis >/dev/null; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "package-windows: installing nsis"
  { DEBIAN_FRONTEND=noninteractive $sudo apt-get update -q &&
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends nsis; } \
    >"$work.nsis-install.log" 2>&1 || fail "Debian's nsis could not be installed (see $work.nsis-install.log)"
  rm -f "$work.nsis-install.log"
fi

if [ ! -f "$build/app/kestrune.exe" ] || [ ! -f "$build/cli/kestrune-cli.exe" ]; then
  bash scripts/build-windows.sh kestrune kestrune-cli
fi
version=$(sed -n 's/^project(KestruneTrellisor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no version in CMakeLists.txt"
# The installer's own version property takes four numbers: "2.18" is 2.18.0.0.
version_quad=$version
while [ "$(printf '%s' "$version_quad" | tr -cd . | wc -c)" -lt 3 ]; do version_quad=$version_quad.0; done

# The programs as shipped: without the debugging information of the build (a fifth of the size).
programs=$dist/programs
rm -rf "$dist"
mkdir -p "$programs"
for program in app/kestrune cli/kestrune-cli; do
  x86_64-w64-mingw32-strip -o "$programs/$(basename "$program").exe" "$build/$program.exe"
done
cp "$build/windows/program.ico" "$programs/"
size_kb=$(du -ck "$programs"/*.exe | tail -n 1 | cut -f1)

setup=KestruneTrellisor-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION_QUAD="$version_quad" -DPROGRAMS="$programs" -DOUTFILE="$dist/$setup" \
  -DSIZE_KB="$size_kb" app/windows/installer.nsi >"$work/logs/installer.log" 2>&1 ||
  fail "makensis failed: $(tail -n 1 "$work/logs/installer.log") (see $work/logs/installer.log)"

portable=KestruneTrellisor-$version-portable
mkdir -p "$dist/$portable"
cp "$programs/kestrune.exe" "$programs/kestrune-cli.exe" "$dist/$portable/"
printf '此文件使程序把设置和列表保存在程序所在的文件夹中。\r\n' >"$dist/$portable/portable"
(cd "$dist" && cmake -E tar cf "$portable.zip" --format=zip "$portable")
rm -rf "$dist/$portable"
echo "package-windows: $dist/$setup ($(du -h "$dist/$setup" | cut -f1)), $dist/$portable.zip ($(du -h "$dist/$portable.zip" | cut -f1))"
