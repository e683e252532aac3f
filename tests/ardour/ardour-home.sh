# Sourced by the Ardour tests, with the bundle's path in $bundle. Exits 77 (skipped) where Ardour 7
# is not installed and fails where the bundle was not built. Otherwise sets ardour_lib, scanner,
# module and tmp (a throw-away folder, removed on exit) and points Ardour there: its own HOME and
# XDG folders, and VST3_PATH holding only this bundle.
ardour_lib=/usr/lib/ardour7
scanner="$ardour_lib/ardour-vst3-scanner"

if ! command -v ardour7-lua >/dev/null 2>&1 || [ ! -x "$scanner" ] || [ ! -x /usr/bin/ardour ]; then
    echo "SKIP: Ardour 7 is not installed (Debian package ardour; scripts/setup.sh --tests installs it)"
    exit 77
fi
module="$bundle/Contents/x86_64-linux/$(basename "$bundle" .vst3).so"
[ -f "$module" ] || { echo "FAIL: no built bundle at $bundle"; exit 1; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_CACHE_HOME="$HOME/.cache" XDG_DATA_HOME="$HOME/.local/share"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
mkdir -p "$tmp/vst3"
ln -s "$(cd "$bundle" && pwd)" "$tmp/vst3/$(basename "$bundle")"
export VST3_PATH="$tmp/vst3"
