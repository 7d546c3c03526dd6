#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Writes one JUnit file, in the form of ctest --output-junit, for test
programs that were each run once with --gtest_output=xml.

Usage: gtest_junit.py LIST RESULTS OUTPUT

LIST names the programs, one path a line. RESULTS holds, for each program
NAME (the file name without .exe), NAME.xml (GoogleTest's report), NAME.log
(its output) and a line "NAME STATUS SECONDS" in RESULTS/status. Each case
becomes one <testcase> with ctest's status: "run" (passed), "fail", or
"notrun" with a <skipped> message starting "SKIP_" (skipped itself), so
that scripts/junit_counts.py counts them as it counts ctest's; each case
that did not pass is printed, with its reason. A program
that ended without its report, or with a non-zero status that no failed
case explains, is one failed case of its own: its cases did not all run.
"""

import os
import sys
import xml.etree.ElementTree as ET


def tail(path, lines=40):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return f"(no output: {path} is missing)"


def read_statuses(results):
    statuses = {}
    try:
        with open(os.path.join(results, "status"), encoding="utf-8") as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3:
                    statuses[parts[0]] = (int(parts[1]), float(parts[2]))
    except OSError:
        pass
    return statuses


def cases_of(program, results, status):
    """Yields (name, time, ctest status, message) for one program."""
    report = os.path.join(results, program + ".xml")
    log = os.path.join(results, program + ".log")
    failed_cases = 0
    try:
        root = ET.parse(report).getroot()
    except (OSError, ET.ParseError):
        root = None
    if root is not None:
        for case in root.iter("testcase"):
            name = f"{case.get('classname')}.{case.get('name')}"
            seconds = case.get("time", "0")
            failures = case.findall("failure")
            if failures:
                failed_cases += 1
                text = "\n".join(f.get("message", "") for f in failures)
                yield name, seconds, "fail", text
            elif case.get("status") == "notrun" or case.get("result") == "suppressed":
                yield name, seconds, "disabled", ""
            elif case.get("result") == "skipped":
                reason = case.find("skipped")
                text = reason.get("message", "") if reason is not None else ""
                yield name, seconds, "notrun", "SKIP_GTEST: " + text
            else:
                yield name, seconds, "run", ""
    code, seconds = status if status else (None, 0.0)
    if root is None:
        why = "ended without its report" if code is not None else "did not run"
        yield f"{program} (whole program)", str(seconds), "fail", \
            f"{program} {why} (status {code})\n{tail(log)}"
    elif code != 0 and failed_cases == 0:
        yield f"{program} (whole program)", str(seconds), "fail", \
            f"{program} ended with status {code}\n{tail(log)}"


def main(argv):
    if len(argv) != 4:
        print("usage: gtest_junit.py LIST RESULTS OUTPUT", file=sys.stderr)
        return 2
    list_path, results, output = argv[1:]
    with open(list_path, encoding="utf-8") as f:
        programs = [os.path.splitext(os.path.basename(line.strip()))[0] for line in f if line.strip()]
    statuses = read_statuses(results)
    suite = ET.Element("testsuite", name="win32")
    counts = {"run": 0, "fail": 0, "notrun": 0, "disabled": 0}
    for program in programs:
        for name, seconds, status, message in cases_of(program, results, statuses.get(program)):
            counts[status] += 1
            if status != "run":
                reason = " ".join(message.split())[:200]
                print(f"  {status}: {name}: {reason}")
            case = ET.SubElement(suite, "testcase", name=name, classname=program,
                                 time=seconds, status=status)
            if status == "fail":
                ET.SubElement(case, "failure", message=message)
            elif status == "notrun":
                ET.SubElement(case, "skipped", message=message)
    suite.set("tests", str(sum(counts.values())))
    suite.set("failures", str(counts["fail"]))
    suite.set("skipped", str(counts["notrun"]))
    suite.set("disabled", str(counts["disabled"]))
    ET.ElementTree(suite).write(output, encoding="utf-8", xml_declaration=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
