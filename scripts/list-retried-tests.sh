#!/usr/bin/env bash
# Lists the ctest entries that failed and then passed on a repeat run, from
# the log ctest leaves (Testing/Temporary/LastTest.log): `make test` lets a
# failed entry run once more, and what needed that must still be seen.
# Prints nothing when no entry needed it; never fails the caller.
set -uo pipefail

log=${1:-Testing/Temporary/LastTest.log}
[ -r "$log" ] || exit 0

# Each run of an entry ends with its status line, then `"<name>" end time:`.
awk '
  /^".*" end time: / {
    name = $0
    sub(/^"/, "", name)
    sub(/" end time: .*$/, "", name)
    if (!(name in runs)) order[++count] = name
    runs[name]++
    passed = (previous == "Test Passed.")
    last[name] = passed
    if (!passed) failed[name]++
  }
  { previous = $0 }
  END {
    listed = 0
    for (i = 1; i <= count; i++) {
      name = order[i]
      if (last[name] && failed[name] > 0) {
        if (!listed) print "Tests that passed only when run again:"
        printf "  %s (%d run(s) failed)\n", name, failed[name]
        listed = 1
      }
    }
  }
' "$log"
exit 0
