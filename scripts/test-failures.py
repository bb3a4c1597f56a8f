#!/usr/bin/env python3
"""test-failures.py BUILD...: the output of each test that failed in the last
ctest run of each BUILD, its last lines only.

The run's summary ends with these, so a failure far up a long log (which is
often all that is kept of it) can still be read at its end."""
import pathlib
import sys

KEEP = 40  # lines per test: the assertion and what led to it


def failed_names(build: pathlib.Path) -> list[str]:
    listing = build / "Testing/Temporary/LastTestsFailed.log"
    if not listing.is_file():
        return []
    return [line.split(":", 1)[1].strip() for line in listing.read_text(errors="replace").splitlines() if ":" in line]


def outputs(build: pathlib.Path) -> dict[str, list[str]]:
    log = build / "Testing/Temporary/LastTest.log"
    if not log.is_file():
        return {}
    found: dict[str, list[str]] = {}
    name, lines, inside = None, [], False
    for line in log.read_text(errors="replace").splitlines():
        if not inside and " Test: " in line:
            name = line.split(" Test: ", 1)[1].strip()
        elif line == "Output:":
            inside, lines = True, []
        elif inside and line == "<end of output>":
            inside = False
            if name:
                found[name] = lines
        elif inside and not line.startswith("-" * 58):
            lines.append(line.rstrip("\r"))
    return found


def main() -> int:
    for arg in sys.argv[1:]:
        build = pathlib.Path(arg)
        names = failed_names(build)
        logged = outputs(build) if names else {}
        for name in names:
            lines = logged.get(name) or ["(no output)"]
            print(f"--- {build.name}: {name} (last {min(KEEP, len(lines))} of {len(lines)} lines)")
            print("\n".join(lines[-KEEP:]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
