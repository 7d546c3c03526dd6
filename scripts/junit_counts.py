#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Prints "PASSED FAILED SKIPPED" for a ctest --output-junit file.

Usage: junit_counts.py FILE

The totals in the file's <testsuite> element are not used: ctest 3.25 writes
status="notrun" with a <skipped> element both for a test that skipped itself
(SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION; the message starts with "SKIP_")
and for one that could not start (executable or required file missing, a
fixture's set-up failed), which ctest itself counts as failed. The second
kind is counted as failed here too. A disabled test did not run either and
is counted as skipped, so that the totals never hide it. Any other status is
counted as failed, so that a status this script does not know cannot pass.
Exits 1 if the file cannot be read.
"""

import sys
import xml.etree.ElementTree as ET


def counts(path):
    passed = failed = skipped = 0
    for case in ET.parse(path).getroot().iter("testcase"):
        status = case.get("status")
        if status == "run":
            passed += 1
        elif status == "disabled":
            skipped += 1
        elif status == "notrun":
            reason = case.find("skipped")
            message = reason.get("message", "") if reason is not None else ""
            if message.startswith("SKIP_"):
                skipped += 1
            else:
                failed += 1
        else:
            failed += 1
    return passed, failed, skipped


def main(argv):
    if len(argv) != 2:
        print("usage: junit_counts.py FILE", file=sys.stderr)
        return 2
    try:
        result = counts(argv[1])
    except (OSError, ET.ParseError) as error:
        print(f"junit_counts.py: {argv[1]}: {error}", file=sys.stderr)
        return 1
    print(*result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
