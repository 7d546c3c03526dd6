#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks every #include line against the dependency rule of the code.

Usage: check_includes.py ROOT          checks the tree at ROOT
       check_includes.py --self-test ROOT
                                       copies ROOT's sources, adds includes
                                       that break the rule, and succeeds only
                                       when each of them is caught

The rule (docs/ARCHITECTURE.md shows it as a graph):
- A feature folder (app, host, convert, settings) includes only our own
  headers from the folders it may depend on, and standard C++ headers:
  never an OS or toolkit header, whose names have an extension or a folder.
- platform/ includes nothing of the feature folders, tools or tests.
- platform/internal/ is private to platform/ (and to the Windows test
  support, which needs the Windows header set-up).
Prints one line per finding; exits 1 when there is any.
"""
import os
import re
import shutil
import sys
import tempfile

# Which of our folders each folder may include. app/plugin_request.h is the
# bottom of the feature graph; the rest of app/ is the top.
ALLOWED = {
    "platform": {"platform", "res/resource.h"},
    "settings": {"settings", "platform", "app/plugin_request.h", "res/dialog_102.h"},
    "convert": {"convert", "settings", "platform", "app/plugin_request.h"},
    "host": {"host", "settings", "platform", "app/plugin_request.h"},
    "app": {"app", "convert", "settings", "host", "platform"},
    "tools": {"tools", "platform"},
    "port_component": {"port_component", "platform"},
    "bench": {"bench", "convert", "settings", "platform", "app/plugin_request.h"},
}
FEATURE_FOLDERS = {"app", "host", "convert", "settings"}
SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A standard C++ header: a bare lower-case name (<string>, <cstdint>).
STANDARD_HEADER = re.compile(r"^[a-z_]+$")


def allowed_target(folder, header):
    rules = ALLOWED.get(folder)
    if rules is None:
        return True  # tests, res: not governed here
    for rule in rules:
        if header == rule or header.startswith(rule + "/"):
            return True
    return False


def check_line(relative, header, quoted):
    """The finding for one include in file `relative`, or None."""
    folder = relative.split("/", 1)[0]
    private = header.startswith("platform/internal/")
    if private:
        in_platform = relative.startswith("platform/")
        windows_test_support = relative.startswith("tests/") and relative.endswith("_win32.cpp")
        if not (in_platform or windows_test_support):
            return "includes a private platform header"
    if quoted:
        if not allowed_target(folder, header) and "/" in header:
            return "may not include %s" % header
        return None
    if folder in FEATURE_FOLDERS and not STANDARD_HEADER.match(header):
        return "includes a system or toolkit header"
    return None


def check_tree(root):
    findings = []
    for top in sorted(set(ALLOWED) | {"tests"}):
        base = os.path.join(root, top)
        for directory, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(directory, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as source:
                    for number, line in enumerate(source, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quoted = match.group(1) == '"'
                        finding = check_line(relative, match.group(2), quoted)
                        if finding:
                            findings.append("%s:%d: %s: %s" % (relative, number, finding,
                                                               line.strip()))
    return findings


# Includes that must each be caught, added to a copy of the tree.
BAD_INCLUDES = [
    ("convert/convert_job.cpp", '#include "app/pexa_plugin_tiff_gr4_app.h"'),
    ("settings/settings_store.cpp", '#include "convert/convert_job.h"'),
    ("app/plugin_request.cpp", "#include <windows.h>"),
    ("host/plugin_registration.cpp", "#include <dlfcn.h>"),
    ("convert/gs_library.cpp", '#include "platform/internal/sqlite_support.h"'),
    ("platform/registry_posix.cpp", '#include "settings/settings_store.h"'),
]


def self_test(root):
    with tempfile.TemporaryDirectory() as scratch:
        for top in set(ALLOWED) | {"tests"}:
            source = os.path.join(root, top)
            if os.path.isdir(source):
                shutil.copytree(source, os.path.join(scratch, top))
        clean = check_tree(scratch)
        if clean:
            print("the tree itself breaks the rule:\n" + "\n".join(clean))
            return 1
        missed = 0
        for relative, line in BAD_INCLUDES:
            path = os.path.join(scratch, relative)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(line + "\n" + original)
            if check_tree(scratch):
                print("caught: %s in %s" % (line, relative))
            else:
                print("MISSED: %s in %s" % (line, relative))
                missed += 1
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        return 1 if missed else 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        return self_test(argv[2])
    if len(argv) != 2:
        print(__doc__)
        return 2
    findings = check_tree(argv[1])
    for finding in findings:
        print(finding)
    if not findings:
        print("include rule: no finding")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
