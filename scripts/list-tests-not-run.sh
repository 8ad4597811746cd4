#!/usr/bin/env bash
# Fails when ctest reports an entry that did not run (skipped, disabled, or
# its program missing), listing them, from ctest's own output as written with
# `ctest --output-log`. ctest itself ends with success when entries were only
# skipped; every test must run.
set -uo pipefail

log=${1:?usage: list-tests-not-run.sh CTEST_OUTPUT_LOG}
if [ ! -r "$log" ]; then
  echo "no ctest output at $log" >&2
  exit 1
fi

# ctest lists them under "The following tests did not run:", one a line,
# up to the next blank line.
not_run=$(awk '
  /^The following tests did not run:/ { listing = 1; next }
  listing && /^[[:space:]]*$/ { listing = 0 }
  listing { print }
' "$log")
if [ -n "$not_run" ]; then
  echo "Tests that did not run (every test must run):"
  printf '%s\n' "$not_run"
  exit 1
fi
exit 0
