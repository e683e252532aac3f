#!/usr/bin/env bash
# What the module binary shows the dynamic linker of a host process: exactly the three VST3 entry
# points in its dynamic symbol table, no GNU unique symbol and no "no delete" flag (either keeps
# glibc from ever unloading it), and among the libraries needed at load time only those that every
# major x86-64 desktop distribution ships under the same name (libcurl is opened when the update
# check needs it; libjpeg, which Arch and openSUSE name otherwise, is not needed at all).
set -uo pipefail

binary=${1:?usage: check-symbols.sh <module.so>}
[ -f "$binary" ] || { echo "no module binary at $binary"; exit 1; }

failed=0
problem() { echo "$1:"; sed 's/^/  /'; failed=1; }

expected=$'GetPluginFactory\nModuleEntry\nModuleExit'

exported=$(nm -D --defined-only "$binary" | awk '{ print $NF }' | sort)
[ "$exported" = "$expected" ] || problem "nm -D lists other defined symbols than the three entry points" <<<"$exported"

# readelf's view of the same table: every defined symbol, whatever its kind.
dynamic=$(readelf --dyn-syms -W "$binary" | awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && NF >= 8 { print $8 }' | sort)
[ "$dynamic" = "$expected" ] || problem "readelf --dyn-syms lists other defined symbols than the three entry points" <<<"$dynamic"

unique=$(readelf -sW "$binary" | awk '$5 == "UNIQUE"')
[ -z "$unique" ] || problem "GNU unique symbols" <<<"$unique"

nodelete=$(readelf -d "$binary" | grep -E 'FLAGS(_1)?' | grep -w NODELETE)
[ -z "$nodelete" ] || problem "the module asks never to be unloaded" <<<"$nodelete"

needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
portable='^(libc\.so\.6|libm\.so\.6|libdl\.so\.2|libpthread\.so\.0|librt\.so\.1|ld-linux-x86-64\.so\.2|libstdc\+\+\.so\.6|libgcc_s\.so\.1|libpng16\.so\.16|libfreetype\.so\.6|libfontconfig\.so\.1|libz\.so\.1)$'
others=$(grep -Ev "$portable" <<<"$needed")
[ -z "$others" ] || problem "libraries needed at load time that not every distribution ships under that name" <<<"$others"

echo "libraries needed at load time:"
sed 's/^/  /' <<<"$needed"
exit $failed
