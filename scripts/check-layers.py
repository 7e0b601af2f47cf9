#!/usr/bin/env python3
"""Fails when an engine or studio library's sources include a header of a library above it, or
when its build links a library above it.

Engine headers are included as "folder/File.h" from engine/, studio headers as
"studio/folder/File.h" from the checkout's root. Each library may include (and link) the folders
listed for it; a folder that does not exist yet is skipped. A source file belongs to the library
of the longest folder that holds it. The programs, tests and benchmarks may include anything.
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
ENGINE_ALL = BELOW_SCRIPT + ["script/luau", "script/vm", "script/host", "net"]
# The studio's libraries sit above the whole engine; their folders are under studio/.
# The base shares the engine's rule for private per-user folders.
STUDIO_BASE = ["core", "classes", "platform", "studio/shell/base"]
STUDIO_TERRAIN = STUDIO_BASE + ["classes", "platform", "studio/editing/terrain"]
STUDIO_PROJECTS = STUDIO_TERRAIN + ["studio/projects"]
STUDIO_LUAU = STUDIO_BASE + ["classes", "script/luau", "studio/scripting/tools"]
STUDIO_WEB = STUDIO_PROJECTS + STUDIO_LUAU + ["studio/online/api"]
STUDIO_EDITOR = STUDIO_PROJECTS + ["studio/editing/model"]
STUDIO_PLAY = ENGINE_ALL + STUDIO_WEB + ["studio/projects/play"]
STUDIO_UI = ENGINE_ALL + STUDIO_PLAY + STUDIO_WEB + STUDIO_EDITOR + [
    "studio/shell", "studio/editing", "studio/scripting", "studio/online"]
LAYERS += [
    ("brivel_studio_base", "studio/shell/base", STUDIO_BASE),
    ("brivel_studio_terrain", "studio/editing/terrain", STUDIO_TERRAIN),
    ("brivel_studio_projects", "studio/projects", STUDIO_PROJECTS),
    ("brivel_studio_luau", "studio/scripting/tools", STUDIO_LUAU),
    ("brivel_studio_web", "studio/online/api", STUDIO_WEB),
    ("brivel_studio_editor", "studio/editing/model", STUDIO_EDITOR),
    ("brivel_studio_play", "studio/projects/play", STUDIO_PLAY),
    ("brivel_studio_ui", "studio/shell", STUDIO_UI),
    ("brivel_studio_ui", "studio/editing", STUDIO_UI),
    ("brivel_studio_ui", "studio/scripting", STUDIO_UI),
    ("brivel_studio_ui", "studio/online", STUDIO_UI),
]
FOLDERS = sorted({folder for _, folder, _ in LAYERS}, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".inl"}
LIBRARY_OF = {folder: library for library, folder, _ in LAYERS}
ALLOWED_OF = {folder: allowed for _, folder, allowed in LAYERS}
# brivel_library(NAME ...), studio_library(NAME ...) and target_link_libraries(NAME ...) in the
# engine's and the studio's CMakeLists.txt files.
LINKS = re.compile(r"\b(?:brivel_library|studio_library|target_link_libraries)\(\s*(brivel_\w+)([^)]*)\)")


def folder_of(header):
    """The engine folder a header path names, or None for a header outside the engine."""
    for folder in FOLDERS:
        if header.startswith(folder + "/"):
            return folder
    return None


def root_of(folder):
    """The checkout folder of a library folder: studio folders are named from the root."""
    return ROOT / folder if folder.startswith("studio/") else ENGINE / folder


def owner_of(path):
    """The library folder that owns a source file: the longest folder holding it."""
    for folder in FOLDERS:
        try:
            path.relative_to(root_of(folder))
            return folder
        except ValueError:
            continue
    return None


def main():
    faults = []
    for library, folder, _ in LAYERS:
        base = root_of(folder)
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in SOURCES or not path.is_file() or owner_of(path) != folder:
                continue
            allowed = ALLOWED_OF[folder]
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                target = folder_of(match.group(1))
                if target is not None and target not in allowed:
                    line = text.count("\n", 0, match.start()) + 1
                    faults.append(f"{path.relative_to(ROOT)}:{line}: {library} includes "
                                  f'"{match.group(1)}" of a library above it')
    allowed_links = {}
    for library, _, allowed in LAYERS:
        allowed_links.setdefault(library, set()).update(LIBRARY_OF[f] for f in allowed)
    cmake_files = sorted(ENGINE.rglob("CMakeLists.txt"))
    if (ROOT / "studio" / "CMakeLists.txt").is_file():
        cmake_files.append(ROOT / "studio" / "CMakeLists.txt")
    for path in cmake_files:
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
