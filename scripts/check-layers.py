#!/usr/bin/env python3
"""Fails when an engine library's sources include a header of a library above it, or when its
build links a library above it.

Headers are included as "folder/File.h" from engine/. Each library may include (and link) the
folders listed for it; a folder that does not exist yet is skipped. The programs, tests and
benchmarks may include anything.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
ENGINE = ROOT / "engine"

# Lowest first: library, its folder under engine/, the folders its sources may include.
BELOW_SCRIPT = ["core", "classes", "platform", "gui", "render", "physics"]
LAYERS = [
    ("brivel_core", "core", ["core"]),
    ("brivel_classes", "classes", ["core", "classes"]),
    ("brivel_platform", "platform", ["core", "classes", "platform"]),
    ("brivel_gui", "gui", ["core", "classes", "platform", "gui"]),
    ("brivel_render", "render", ["core", "classes", "platform", "gui", "render"]),
    ("brivel_physics", "physics", BELOW_SCRIPT),
    ("brivel_luau", "script/luau", ["core", "script/luau"]),
    ("brivel_luavm", "script/vm", ["core", "script/luau", "script/vm"]),
    ("brivel_script", "script/host", BELOW_SCRIPT + ["script/luau", "script/vm", "script/host"]),
    ("brivel_net", "net", BELOW_SCRIPT + ["script/luau", "script/vm", "script/host", "net"]),
]
FOLDERS = sorted({folder for _, folder, _ in LAYERS}, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
LIBRARY_OF = {folder: library for library, folder, _ in LAYERS}
# brivel_library(NAME ...) and target_link_libraries(NAME ...) in the engine's CMakeLists.txt files.
LINKS = re.compile(r"\b(?:brivel_library|target_link_libraries)\(\s*(brivel_\w+)([^)]*)\)")


def folder_of(header):
    """The engine folder a header path names, or None for a header outside the engine."""
    for folder in FOLDERS:
        if header.startswith(folder + "/"):
            return folder
    return None


def main():
    faults = []
    for library, folder, allowed in LAYERS:
        base = ENGINE / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = folder_of(match.group(1))
                if target is not None and target not in allowed:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path.relative_to(ROOT)}:{line}: {library} includes "
                                  f'"{match.group(1)}" of a library above it')
    allowed_links = {library: {LIBRARY_OF[f] for f in allowed} for library, _, allowed in LAYERS}
    for path in sorted(ENGINE.rglob("CMakeLists.txt")):
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in LINKS.finditer(text):
            library = match.group(1)
            if library not in allowed_links:
                continue
            for dep in re.findall(r"\bbrivel_\w+", match.group(2)):
                if dep != library and dep not in allowed_links[library]:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path.relative_to(ROOT)}:{line}: {library} links {dep}, a library above it")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
