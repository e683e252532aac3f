#!/usr/bin/env python3
"""The plug-in's own sources against an unpatched JUCE.

Every source file of the plug-in's library that is ours (not JUCE's) is compiled, syntax only,
with the very command the build uses, except that JUCE's tree is swapped for the unpatched one
that scripts/setup.sh keeps beside it. Fails when any of them uses what only our JUCE patches
add.

    stock-juce-api.py <compile_commands.json> <patched JUCE tree> <unpatched JUCE tree> <source root>
"""

import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

# The plug-in's library; tests and benchmarks are not part of what a packager builds.
TARGET_DIR = "/CMakeFiles/VarnokComp.dir/"


def arguments(entry):
    return shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])


def output_of(args):
    return args[args.index("-o") + 1] if "-o" in args[:-1] else ""


def own_entries(commands, juce_dir, source_root):
    for entry in commands:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if TARGET_DIR in "/" + output_of(arguments(entry)) and path.startswith(source_root + os.sep) \
                and not path.startswith(juce_dir + os.sep):
            yield entry, path


def syntax_only(entry, juce_dir, stock_dir):
    """The build's command for the file, against the unpatched tree, writing nothing."""
    result, skip = [], False
    for arg in arguments(entry):
        if skip:
            skip = False
            continue
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if arg in ("-MD", "-MMD", "-c"):
            continue
        result.append(arg.replace(juce_dir, stock_dir))
    return result + ["-fsyntax-only"]


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2

    database, juce_dir, stock_dir, source_root = sys.argv[1:]
    juce_dir, stock_dir, source_root = (os.path.realpath(d) for d in (juce_dir, stock_dir, source_root))

    if not os.path.isfile(os.path.join(stock_dir, "modules", "juce_core", "juce_core.h")):
        print(f"no unpatched JUCE tree at {stock_dir}: run scripts/setup.sh --tests")
        return 1

    if os.path.isfile(os.path.join(stock_dir, ".varnok-patches")):
        print(f"{stock_dir} carries our patches: it must be JUCE as it comes")
        return 1

    with open(database, encoding="utf-8") as f:
        entries = list(own_entries(json.load(f), juce_dir, source_root))

    if not entries:
        print(f"no sources of the plug-in in {database}")
        return 1

    def check(item):
        entry, path = item
        run = subprocess.run(syntax_only(entry, juce_dir, stock_dir), cwd=entry["directory"], capture_output=True, text=True)
        return path, run.returncode, run.stderr

    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=min(4, os.cpu_count() or 1)) as pool:
        for path, code, errors in pool.map(check, entries):
            name = os.path.relpath(path, source_root)
            if code != 0:
                failures += 1
                print(f"FAIL {name}:\n{errors}")
            else:
                print(f"ok   {name}")

    print(f"{len(entries) - failures} of {len(entries)} sources build against {stock_dir}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
