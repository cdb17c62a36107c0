#!/bin/sh
# Installs a build into a fresh prefix and runs the installed veqhost's `list` against the
# installed library, with nothing pointing it at the build tree. The layout is the package's
# (on Windows the library at the top, veqhost and zCommon.dll in try-outside-host/; elsewhere the
# libraries in a private folder) with the development kit's headers beside it.
#   check-install.sh BUILD PREFIX EXPORTS [RUNNER]
# EXPORTS is the library's export list (veqappfuncs<name>, one a line); RUNNER runs a Windows
# program (cmake/wine-run) for the Windows build.
set -eu
build=$1; prefix=$2; exports=$3; runner=${4:-}
rm -rf "$prefix"
# Every test build has fault injection: its install says so, and names the release preset.
said=$(cmake --install "$build" --prefix "$prefix" 2>&1 >/dev/null)
case $said in
*"fault injection compiled in"*"cmake --preset release"*) ;;
*) echo "the install of a build with fault injection did not warn: $said" >&2; exit 1 ;;
esac
for file in include/zcommon.h include/veqappfuncs.h; do
    [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
done
if [ -n "$runner" ]; then
    program=$prefix/try-outside-host/veqhost.exe
    for file in veqappfuncs.dll try-outside-host/zCommon.dll lib/libveqappfuncs.dll.a; do
        [ -f "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
    done
else
    program=$prefix/bin/veqhost
    # In the private folder (lib/x86_64-linux-gnu/veqappfuncs on Debian), the library versioned.
    multiarch=$(gcc -print-multiarch)
    private=lib${multiarch:+/$multiarch}/veqappfuncs
    for file in $private/libveqappfuncs.so.0 $private/libveqappfuncs.so $private/libzCommon.so; do
        [ -e "$prefix/$file" ] || { echo "not installed: $file" >&2; exit 1; }
    done
fi
expected=$(grep -v '^veqappfuncsInstanceTitleListGet$' "$exports" | sed 's/^veqappfuncs//' | sort)
unset VEQ_LIBRARY LD_LIBRARY_PATH ZCOMMON_FAIL
cd "$prefix"
listed=$($runner "$program" list | tr -d '\r')
if [ "$(printf '%s\n' "$listed" | sort)" != "$expected" ]; then
    echo "the installed veqhost listed:" >&2
    printf '%s\n' "$listed" >&2
    echo "expected the names:" >&2
    printf '%s\n' "$expected" >&2
    exit 1
fi
echo "installed veqhost lists $(printf '%s\n' "$listed" | wc -l) functions"
