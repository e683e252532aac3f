#!/usr/bin/env bash
# What the module binary shows the dynamic linker of a host process: exactly the three VST3 entry
# points in its dynamic symbol table, no GNU unique symbol and no "no delete" flag (either keeps
# glibc from ever unloading it), and no libcurl among the libraries needed at load time (that one
# is opened when the update check needs it).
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
curl=$(grep -i curl <<<"$needed")
[ -z "$curl" ] || problem "libcurl is needed at load time" <<<"$curl"

echo "libraries needed at load time:"
sed 's/^/  /' <<<"$needed"
exit $failed
