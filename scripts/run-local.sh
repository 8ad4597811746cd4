#!/usr/bin/env bash
# Runs the program against the local exchange on recorded markets, for trying
# it without an exchange account. Builds the program (with its looks, sounds,
# licence and help pages) and the local exchange,
# gives both a scratch settings and data folder, starts the local exchange
# with the recorded markets (its prices moving as recorded) and its settings
# applied, then the program; when the program ends, stops the local exchange
# and removes the scratch folders. Log in with the account it prints.
#
#   scripts/run-local.sh [fixtures folder]
#
# The fixtures folder defaults to the project's own tests/data/recorded.
# BUILD_DIR (default: build) and JOBS (default: all cores) steer the build.
set -euo pipefail

project="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
fixtures="${1:-$project/tests/data/recorded}"
build="${BUILD_DIR:-$project/build}"
jobs="${JOBS:-$(nproc)}"

if [[ ! -d "$fixtures" ]]; then
  echo "No recorded markets in \"$fixtures\"; name the fixtures folder as the first argument." >&2
  exit 2
fi
fixtures="$(cd "$fixtures" && pwd)"

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$project" -B "$build" -G Ninja
fi
# The program with what it reads beside itself (looks, alert sounds, licence,
# help pages), and the local exchange.
cmake --build "$build" -j "$jobs" --target skelvor skelvor_styles skelvor_alert_sounds skelvor_license \
  skelvor_help exchange_double

scratch="$(mktemp -d "${TMPDIR:-/tmp}/skelvor-local.XXXXXX")"
double_pid=""
cleanup() {
  if [[ -n "$double_pid" ]] && kill -0 "$double_pid" 2>/dev/null; then
    kill -TERM "$double_pid" 2>/dev/null || true
    wait "$double_pid" 2>/dev/null || true
  fi
  rm -rf -- "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME"

"$build/tests/exchange_double/exchange_double" --apply --fixtures "$fixtures" >"$scratch/exchange.log" 2>&1 &
double_pid=$!

# The settings are in place once it says how to stop it.
for _ in $(seq 1 300); do
  if grep -q "Press Ctrl+C" "$scratch/exchange.log" 2>/dev/null; then
    break
  fi
  if ! kill -0 "$double_pid" 2>/dev/null; then
    cat "$scratch/exchange.log" >&2
    echo "The local exchange did not start." >&2
    exit 1
  fi
  sleep 0.1
done
if ! grep -q "Press Ctrl+C" "$scratch/exchange.log"; then
  cat "$scratch/exchange.log" >&2
  echo "The local exchange did not get ready." >&2
  exit 1
fi
sed '/Press Ctrl+C/d' "$scratch/exchange.log"

status=0
"$build/app/skelvor" || status=$?
exit "$status"
