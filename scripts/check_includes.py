#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks every #include line against the target graph that CMake wrote.

Usage: check_includes.py GRAPH ROOT    checks the tree at ROOT
       check_includes.py --self-test GRAPH ROOT
                                       copies ROOT's sources, adds includes
                                       that break the rule, and succeeds only
                                       when each of them is caught

GRAPH is target_graph.tsv of a configured build (cmake/target_graph.cmake).
The links stated there are the rule; nothing here restates them:
- A file may include our headers from its own folder and from the folders
  of the targets its target links, and, through those, of what they pass on
  (PUBLIC links, not PRIVATE ones). A folder belongs to the target whose
  sources are in it; a file no target of this build lists (a Windows file
  in a POSIX build, a header) belongs to the targets of its folder.
- A header-only target is compiled only inside the files that include it,
  so its headers may include what the targets that link it may include.
- tests/ and fuzz/ hold many small targets, so their files are checked
  only for what is private: the headers of a target that is linked, but
  never passed on, only by a file whose target links it. Their files that
  no target of this build lists are not checked here.
- Outside tests/ and fuzz/, a folder holds the sources of one library at
  most (an executable may sit beside it).
- The feature folders include no OS or toolkit header: only standard C++
  headers (a bare lower-case name) and ours.
- A header's include guard follows its path: request/plugin_request.h is
  guarded by REQUEST_PLUGIN_REQUEST_H_, so a moved header cannot keep the
  guard of another place.
- No function answers an optional and takes an Error* as well: a value
  whose failure has a cause comes back as an Expected, which carries it.
Prints one line per finding; exits 1 when there is any.
"""
import collections
import os
import re
import shutil
import sys
import tempfile

FEATURE_FOLDERS = {"app", "request", "settings", "configure", "convert", "host"}
SOURCE_SUFFIXES = (".cpp", ".h", ".c")
SKIPPED_FOLDERS = {"build", "docs", "packaging", "samples", "scripts", "cmake"}
# Folders of many small targets: tests and fuzzers, each an executable or a
# module made for one test.
MANY_TARGET_FOLDERS = ("tests", "fuzz")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
STANDARD_HEADER = re.compile(r"^[a-z_]+$")
GUARD = re.compile(r"^#ifndef (\w+)\n#define \1$", re.M)
# A declaration or definition that answers std::optional<...> and has an
# Error* among its parameters (template arguments nest one level).
OPTIONAL_WITH_ERROR = re.compile(
    r"std::optional<(?:[^<>;{}]|<[^<>;{}]*>)*>\s+[\w:~]+\((?:[^;{()]|\([^()]*\))*\bError\s*\*")


def expected_guard(relative):
    return re.sub(r"[^A-Za-z0-9]", "_", relative).upper() + "_"


class Graph:
    def __init__(self, path):
        self.types = {}
        self.sources = collections.defaultdict(set)
        self.links = collections.defaultdict(set)
        self.usage = collections.defaultdict(set)
        with open(path, encoding="utf-8") as graph:
            for line in graph:
                fields = line.rstrip("\n").split("\t")
                if len(fields) != 3:
                    continue
                kind, target, value = fields
                if kind == "type":
                    self.types[target] = value
                elif kind == "source":
                    self.sources[target].add(value)
                elif kind == "link":
                    self.links[target].add(value)
                elif kind == "usage":
                    self.usage[target].add(value)
        self.reach = {}
        self.targets_of_file = collections.defaultdict(set)
        self.targets_of_folder = collections.defaultdict(set)
        for target, files in self.sources.items():
            for path in files:
                if path.endswith(SOURCE_SUFFIXES):
                    self.targets_of_file[path].add(target)
                    self.targets_of_folder[os.path.dirname(path)].add(target)
        self.private_folders = self.folders_of({t for t in self.types if self.private(t)})

    def passed_on(self, target, seen):
        if target in seen:
            return
        seen.add(target)
        for dependency in self.usage[target]:
            self.passed_on(dependency, seen)

    def reachable(self, target):
        """The targets whose headers `target`'s sources may include."""
        if target not in self.reach:
            self.reach[target] = self.find_reachable(target)
        return self.reach[target]

    def find_reachable(self, target):
        seen = {target}
        for dependency in self.links[target] | self.usage[target]:
            self.passed_on(dependency, seen)
        if self.types.get(target) == "INTERFACE_LIBRARY":
            for user in self.users(target):
                seen |= self.reachable(user)
        return seen

    def users(self, target):
        return {t for t in self.types if target in self.links[t] | self.usage[t]}

    def private(self, target):
        """Linked by some target and passed on by none."""
        return bool(self.users(target)) and not any(
            target in self.usage[t] for t in self.types)

    def folders_of(self, targets):
        folders = set()
        for target in targets:
            folders |= {os.path.dirname(p) for p in self.sources[target]}
        return folders

    def owners(self, relative):
        return self.targets_of_file.get(relative) or self.targets_of_folder.get(
            os.path.dirname(relative), set())


def resolve(root, relative, header):
    """Where a quoted include finds its file in the tree, or None."""
    here = os.path.dirname(relative)
    for candidate in (header, os.path.join(here, header), os.path.join("tests", header)):
        candidate = os.path.normpath(candidate).replace(os.sep, "/")
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check_file(root, graph, relative, findings):
    top = relative.split("/", 1)[0]
    many_targets = top in MANY_TARGET_FOLDERS
    owners = graph.targets_of_file.get(relative, set()) if many_targets else graph.owners(relative)
    allowed = set()
    for target in owners:
        allowed |= graph.folders_of(graph.reachable(target))
    with open(os.path.join(root, relative), encoding="utf-8", errors="replace") as source:
        text = source.read()
    if relative.endswith(".h"):
        guard = GUARD.search(text)
        if not guard or guard.group(1) != expected_guard(relative):
            findings.append("%s: include guard %s, not %s" % (
                relative, guard.group(1) if guard else "missing", expected_guard(relative)))
    for match in OPTIONAL_WITH_ERROR.finditer(text):
        findings.append("%s:%d: answers an optional and takes an Error*; answer an Expected" % (
            relative, text.count("\n", 0, match.start()) + 1))
    for number, line in enumerate(text.splitlines(True), 1):
        match = INCLUDE.match(line)
        if not match:
            continue
        quoted, header = match.group(1) == '"', match.group(2)
        finding = None
        if not quoted:
            if top in FEATURE_FOLDERS and not STANDARD_HEADER.match(header):
                finding = "includes a system or toolkit header"
        elif owners:
            found = resolve(root, relative, header)
            folder = os.path.dirname(found) if found else None
            checked = not many_targets or folder in graph.private_folders
            if (checked and found and folder != os.path.dirname(relative) and
                    folder not in allowed):
                finding = "may not include %s (its target does not link %s's)" % (
                    found, folder)
        if finding:
            findings.append("%s:%d: %s: %s" % (relative, number, finding, line.strip()))


def check_folders(graph, findings):
    for folder, targets in sorted(graph.targets_of_folder.items()):
        if folder.split("/", 1)[0] in MANY_TARGET_FOLDERS:
            continue
        libraries = sorted(t for t in targets if graph.types.get(t) != "EXECUTABLE")
        if len(libraries) > 1:
            findings.append("%s/: sources of more than one library: %s" % (folder,
                                                                         ", ".join(libraries)))


def source_files(root):
    for directory, folders, files in os.walk(root):
        folders[:] = sorted(f for f in folders if not f.startswith(".") and not (
            directory == root and f in SKIPPED_FOLDERS))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def check_tree(graph, root):
    findings = []
    check_folders(graph, findings)
    for relative in source_files(root):
        check_file(root, graph, relative, findings)
    return findings


# Lines that must each be caught, added to a copy of the tree.
BAD_INCLUDES = [
    ("convert/convert_job.cpp", '#include "app/pexa_plugin_tiff_gr4_app.h"'),
    ("settings/settings_store.cpp", '#include "convert/convert_job.h"'),
    ("settings/settings_store.cpp", '#include "platform/ui/dialog.h"'),
    ("configure/configure_rules.cpp", '#include "host/plugin_registration.h"'),
    ("request/plugin_request.cpp", "#include <windows.h>"),
    ("host/plugin_registration.cpp", "#include <dlfcn.h>"),
    ("convert/gs_library.cpp", '#include "platform/internal/sqlite_support.h"'),
    ("platform/core/registry_posix.cpp", '#include "settings/settings_store.h"'),
    ("platform/core/registry_posix.cpp", '#include "platform/ui/message_box.h"'),
    ("tests/convert/convert_job_test.cpp", '#include "platform/internal/core_hooks.h"'),
    ("platform/core/registry_posix.cpp", '#include "platform/ui/internal/ui_hooks.h"'),
    ("request/plugin_request.h", "#ifndef APP_PLUGIN_REQUEST_H_\n#define APP_PLUGIN_REQUEST_H_"),
    ("settings/settings_store.cpp",
     "std::optional<std::vector<int>> Listed(const std::string& a,\n    platform::Error* error);"),
]


def self_test(graph, root):
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "tree")
        shutil.copytree(root, copy, ignore=lambda d, names: [
            n for n in names if n.startswith(".") or (d == root and n in SKIPPED_FOLDERS)])
        clean = check_tree(graph, copy)
        if clean:
            print("the tree itself breaks the rule:\n" + "\n".join(clean))
            return 1
        missed = 0
        for relative, line in BAD_INCLUDES:
            path = os.path.join(copy, relative)
            with open(path, encoding="utf-8") as f:
                original = f.read()
            with open(path, "w", encoding="utf-8") as f:
                f.write(line + "\n" + original)
            if check_tree(graph, copy):
                print("caught: %s in %s" % (line, relative))
            else:
                print("MISSED: %s in %s" % (line, relative))
                missed += 1
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
        return 1 if missed else 0


def main(argv):
    if len(argv) == 4 and argv[1] == "--self-test":
        return self_test(Graph(argv[2]), argv[3])
    if len(argv) != 3:
        print(__doc__)
        return 2
    findings = check_tree(Graph(argv[1]), argv[2])
    for finding in findings:
        print(finding)
    if not findings:
        print("include rule: no finding")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
