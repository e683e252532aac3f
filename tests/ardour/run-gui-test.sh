#!/usr/bin/env bash
# The keyboard in Ardour 7's own window, as a person works: Ardour's GUI on a session with the
# plug-in on a stereo track (built by the Lua session tool), under its own Xvfb with openbox; the
# plug-in's editor opened from the mixer strip; clicks and keys sent through XTest by gui-keys.py,
# which reads the results from what Ardour saves and from the screen.
# Exits 77 (skipped) when Ardour 7 is not installed. Everything Ardour writes goes to a throw-away
# HOME; the bundle is found through VST3_PATH. Screenshots of failures are kept in the build tree.
# usage: run-gui-test.sh <path of the .vst3 bundle> <folder for screenshots>
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
bundle=${1:?usage: run-gui-test.sh <bundle> <screenshot folder>}
shots=${2:?usage: run-gui-test.sh <bundle> <screenshot folder>}
# shellcheck source=ardour-home.sh
source "$here/ardour-home.sh"
mkdir -p "$XDG_CONFIG_HOME/ardour7"
rm -rf "$shots"
mkdir -p "$shots"

# No first-run wizard (Ardour has been here before), and the engine starts by itself on the dummy
# backend, which a release build hides unless told otherwise.
touch "$XDG_CONFIG_HOME/ardour7/.a7"
device="DC -6dBFS (+.5)"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<CONFIG
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="$device" input-device="$device"
               output-device="$device" sample-rate="48000" buffer-size="1024" n-periods="0"
               input-latency="0" output-latency="0" input-channels="0" output-channels="0" active="1"
               use-buffered-io="0" midi-option="" lru="0"/>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
CONFIG

# Ardour takes a scan as current only when the module is older than the scan to the second.
for ((i = 0; i < 30; i++)); do
    [ "$(date +%s)" -gt "$(stat -L -c %Y "$module")" ] && break
    sleep 0.1
done
if ! LD_LIBRARY_PATH="$ardour_lib" timeout 120 "$scanner" -q -f "$VST3_PATH/$(basename "$bundle")" >"$tmp/out" 2>&1; then
    cat "$tmp/out"
    echo "FAIL: Ardour's VST3 scanner"
    exit 1
fi
session="$tmp/session"
if ! timeout 120 ardour7-lua "$here/gui-session.lua" "$session" varnok >"$tmp/out" 2>&1; then
    cat "$tmp/out"
    echo "FAIL: building the session"
    exit 1
fi
# The plug-in keeps its user presets under the maker's folder in the user's configuration folder.
maker=$(sed -n 's/^ *"Vendor": *"\([^"]*\)".*/\1/p' "$bundle/Contents/Resources/moduleinfo.json" | head -n 1)
[ -n "$maker" ] || { echo "FAIL: no maker in the bundle's moduleinfo.json"; exit 1; }
preset_file="$XDG_CONFIG_HOME/$maker/$(basename "$bundle" .vst3)/UserPresets.xml"
timeout 600 /usr/bin/python3 "$here/gui-keys.py" "$session/varnok.ardour" "$preset_file" "$shots"
