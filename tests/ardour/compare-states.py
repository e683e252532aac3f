#!/usr/bin/env python3
"""Compares the plug-in's own state in two Ardour session files: the one saved when the session was
built and the one saved after it was reopened in a fresh process.

usage: compare-states.py <expected.txt> <first .ardour> <reopened .ardour>

Ardour keeps each VST3 instance's state as a base64 chunk in Steinberg's preset layout ("VST3",
version, class ID, offset of a chunk list whose "Comp" entry is the component state). The plug-in's
part of the component state is its own blob: "VC2!", the XML's length, the XML. For each track
the two saves must hold the same program, A/B slot and parameters; the hidden A/B snapshot, empty
in a fresh instance, comes back as a copy of the parameters. The two tracks' states must differ.
"""
import base64
import struct
import sys
import xml.etree.ElementTree as ET

PLUGIN = "VARNOK COMP Free"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def component_state(chunk):
    if chunk[:4] != b"VST3":
        fail("a chunk that is not in the VST3 preset layout")
    (list_offset,) = struct.unpack_from("<q", chunk, 40)
    if chunk[list_offset:list_offset + 4] != b"List":
        fail("a VST3 chunk without its chunk list")
    (count,) = struct.unpack_from("<i", chunk, list_offset + 4)
    for i in range(count):
        entry = list_offset + 8 + i * 20
        kind = chunk[entry:entry + 4]
        offset, size = struct.unpack_from("<qq", chunk, entry + 4)
        if kind == b"Comp":
            return chunk[offset:offset + size]
    fail("a VST3 chunk without a component state")


def plugin_state(component):
    if component[:4] != b"VC2!":
        fail("a component state that does not begin with the plug-in's blob")
    (length,) = struct.unpack_from("<i", component, 4)
    return ET.fromstring(component[8:8 + length].split(b"\0")[0])


def states(path):
    """Track name -> the plug-in's state tree, for every track that has the plug-in."""
    found = {}
    for route in ET.parse(path).getroot().iter("Route"):
        for proc in route.iter("Processor"):
            if proc.get("type") == "vst3" and proc.get("name") == PLUGIN:
                chunk = proc.find("vst3/chunk")
                if chunk is None or not chunk.text:
                    fail(f"{route.get('name')}: no plug-in state in {path}")
                found[route.get("name")] = plugin_state(component_state(base64.b64decode(chunk.text)))
    return found


def params(tree):
    return {p.get("id"): p.get("value") for p in tree.findall("PARAM")}


def summary(state):
    live = state.find("PARAMS")
    return (state.get("currentProgram"), state.get("abSlot"), sorted(params(live).items()) if live is not None else None)


def main():
    expected, first_path, reopened_path = sys.argv[1:4]
    programs = {}
    with open(expected, encoding="utf-8") as f:
        for line in f:
            track, key, value = line.rstrip("\n").split("\t")
            if key == "program":
                programs[track] = value
    first, reopened = states(first_path), states(reopened_path)
    if len(first) != 2 or sorted(first) != sorted(reopened):
        fail(f"tracks with the plug-in: {sorted(first)} when saved, {sorted(reopened)} after reopening")
    failures = 0
    for track in sorted(first):
        before, after = first[track], reopened[track]
        if summary(before) != summary(after):
            print(f"FAIL: {track}: the state did not come back:\n  saved    {summary(before)}\n  reopened {summary(after)}")
            failures += 1
        want_program = programs.get(track, "0")
        if before.get("currentProgram") != want_program:
            print(f"FAIL: {track}: program {before.get('currentProgram')} saved, {want_program} chosen")
            failures += 1
        hidden = [list(x) for x in (before.find("ABInactive"), after.find("ABInactive"))]
        if hidden[0] or len(hidden[1]) != 1 or params(hidden[1][0]) != params(after.find("PARAMS")):
            print(f"FAIL: {track}: the hidden A/B snapshot is not the reopened parameters")
            failures += 1
        print(f"{track}: program {after.get('currentProgram')}, slot {after.get('abSlot')}, "
              f"parameters {dict(summary(after)[2])}")
    a, b = (summary(first[t]) for t in sorted(first))
    if a == b:
        print("FAIL: both instances hold the same state")
        failures += 1
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
