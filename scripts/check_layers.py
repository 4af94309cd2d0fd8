#!/usr/bin/env python3
"""Refuses an #include that goes up the layer order.

Every folder below is one library; a file may include headers of its own layer and of the layers
before it in LAYERS, never of a layer after it. The editor's sub-folders are layers of their own, in
their order (services, map operations, views, files, input, main). Calls upward go through the call tables in
engine/core/upcalls.h instead. Tests, benchmarks, tools and the program itself sit on top and may
include anything. Prints each offending line and exits 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = [
    "engine/core",
    "engine/files",
    "engine/image",
    "engine/platform",
    "engine/console",
    "engine/map",
    "engine/art",
    "engine/video",
    "engine/view3d",
    "engine/draw2d",
    "engine/gl",
    "engine/prism",
    "engine/models",
    "engine/luster",
    "editor/services",
    "editor/mapops",
    "editor/views",
    "editor/files",
    "editor/input",
    "editor/main",
    "script",
    "game",
]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def layer_of(path):
    for index, layer in enumerate(LAYERS):
        if path == layer or path.startswith(layer + "/"):
            return index
    return None


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    bad = 0
    for source in sorted(root.rglob("*")):
        if source.suffix not in (".cpp", ".h") or any(p.startswith("build") for p in source.relative_to(root).parts):
            continue
        relative = source.relative_to(root).as_posix()
        own = layer_of(relative)
        if own is None:
            continue
        for number, line in enumerate(source.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = layer_of(match.group(1))
            if target is None and not (root / match.group(1)).exists() and "/" not in match.group(1):
                continue
            if target is None:
                print(f"{relative}:{number}: includes {match.group(1)}, which belongs to no layer")
                bad += 1
            elif target > own:
                print(f"{relative}:{number}: {LAYERS[own]} includes {match.group(1)} from {LAYERS[target]}, a layer above it")
                bad += 1
    if bad:
        print(f"{bad} include(s) against the layer order")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
