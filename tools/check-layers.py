#!/usr/bin/python3
"""Holds every #include under src/ to the links of the build.

Each folder of src/ holds the sources of one library of the build
(CMakeLists.txt).  A file may include the headers of its own folder and of
the libraries that its library links, directly or through the ones it
links; anything else crosses a layer the wrong way, or sideways, even though
the shared include root would let it compile.  The arrows are not kept here:
the build writes each library's sources and links to layers.txt
(file(GENERATE)), and this script reads that file.

  tools/check-layers.py          configures build/layers when it is missing
                                 (a few seconds; ninja brings it up to date
                                 afterwards), then checks
  tools/check-layers.py FILE     checks against a layers.txt written already

A unit test, and a test-only header listed with the tests, may also use the
test-support library that the file names for them.  Exits with 0 when every
include keeps to the links, with 1 otherwise.
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SRC = os.path.join(ROOT, "src")
BUILD = os.path.join(ROOT, "build", "layers")
INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"]', re.MULTILINE)
EXTENSIONS = (".h", ".cpp", ".inc")


def fail(message):
    print("layers: FAILED: " + message)
    sys.exit(1)


def layers_file():
    if not os.path.isfile(os.path.join(BUILD, "build.ninja")):
        command = ["cmake", "-G", "Ninja", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                   "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
    else:
        # Runs cmake again only when a CMakeLists.txt changed.
        command = ["cmake", "--build", BUILD, "--target", "build.ninja"]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if run.returncode != 0:
        fail("the build folder %s cannot be configured:\n%s" % (BUILD, run.stdout))
    return os.path.join(BUILD, "layers.txt")


def folder_of(path):
    """The folder below src/ that holds `path` (relative to the source folder
    or absolute), or None outside src/."""
    relative = os.path.relpath(os.path.join(ROOT, path), SRC)
    parts = relative.split(os.sep)
    if parts[0] == os.pardir or len(parts) < 2:
        return None
    return parts[0]


def read_layers(path):
    libraries = {}  # name -> (folder, [linked names])
    tests = None  # (test-support library, set of paths relative to ROOT)
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "library" and len(fields) == 4:
                folders = {folder_of(s) for s in fields[2].split(";") if s}
                folders.discard(None)
                if len(folders) != 1:
                    fail("%s: the library %s has sources in %s; each library is one folder of src/"
                         % (path, fields[1], sorted(folders) or "no folder of src/"))
                libraries[fields[1]] = (folders.pop(), [l for l in fields[3].split(";") if l])
            elif fields[0] == "tests" and len(fields) == 3:
                tests = (fields[1], {os.path.normpath(s) for s in fields[2].split(";") if s})
            else:
                fail("%s: a line this script does not know: %r" % (path, line))
    if tests is None:
        fail("%s names no unit tests: configure the build with ORVEL_TESTS=ON" % path)
    return libraries, tests


def reach(libraries, name):
    """Every library that `name` links, directly or through another."""
    seen = set()
    todo = [l for l in libraries[name][1] if l in libraries]
    while todo:
        l = todo.pop()
        if l not in seen:
            seen.add(l)
            todo.extend(m for m in libraries[l][1] if m in libraries)
    return seen


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else layers_file()
    libraries, (test_support, tests) = read_layers(path)
    library_of = {}
    for name, (folder, _) in libraries.items():
        if folder in library_of:
            fail("src/%s holds the sources of both %s and %s" % (folder, library_of[folder], name))
        library_of[folder] = name
    if test_support not in libraries:
        fail("%s: the tests' support library %s is no library of the build" % (path, test_support))
    allowed = {}
    for name, (folder, _) in libraries.items():
        allowed[folder] = {folder} | {libraries[l][0] for l in reach(libraries, name)}

    problems = []
    checked = 0
    for directory, _, names in sorted(os.walk(SRC)):
        for name in sorted(names):
            if not name.endswith(EXTENSIONS):
                continue
            file = os.path.join(directory, name)
            shown = os.path.relpath(file, ROOT)
            folder = folder_of(shown)
            if folder not in library_of:
                problems.append("%s: no library of the build has its sources in %s"
                                % (shown, os.path.dirname(shown)))
                continue
            may = set(allowed[folder])
            if os.path.normpath(shown) in tests:
                may.add(libraries[test_support][0])
            with open(file, encoding="utf-8", errors="replace") as f:
                text = f.read()
            checked += 1
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                # As the compiler looks: beside the file, then in src/.
                for base in (directory, SRC):
                    target = os.path.normpath(os.path.join(base, included))
                    if os.path.isfile(target):
                        break
                else:
                    continue  # a system or third-party header
                target_folder = folder_of(os.path.relpath(target, ROOT))
                if target_folder is None or target_folder in may:
                    continue
                line = text.count("\n", 0, match.start()) + 1
                reached = sorted(library_of[f] for f in may - {folder})
                problems.append("%s:%d: includes %s of %s, which %s does not link: it reaches %s"
                                % (shown, line, included, library_of.get(target_folder, "src/" + target_folder),
                                   library_of[folder], ", ".join(reached) if reached else "no other library"))
    if problems:
        print("layers: FAILED: these includes cross no link of the build (CMakeLists.txt, as %s has it):"
              % os.path.relpath(path, ROOT))
        for p in problems:
            print("  " + p)
        sys.exit(1)
    arrows = "; ".join("%s -> %s" % (n, ", ".join(sorted(l for l in libraries[n][1] if l in libraries)) or "-")
                       for n in libraries)
    print("layers: %d files under src/ include only along the build's links (%s)" % (checked, arrows))


if __name__ == "__main__":
    main()
