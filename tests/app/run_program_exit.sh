#!/usr/bin/env bash
# Starts the built program as a person does, on an X server of its own against
# the local exchange, logs in, opens a market and its strategy editor, then
# leaves by File > Exit and answers Yes. Passes when the process has ended
# within 10 s of the Yes and its single-instance lock is free again.
#
#   run_program_exit.sh SKELVOR EXCHANGE_DOUBLE FIXTURES
#
# Fails, naming what is missing, when a tool or the recorded markets are.
set -uo pipefail

skelvor="$1"
double="$2"
fixtures="${3:-}"

for tool in Xvfb xdotool flock import; do
  if ! command -v "$tool" >/dev/null; then
    echo "FAILED: $tool is missing (scripts/install-deps.sh installs it)"
    exit 1
  fi
done
if [[ -z "$fixtures" || ! -d "$fixtures" ]]; then
  echo "FAILED: no recorded markets in \"$fixtures\" (the project keeps them in tests/data/recorded)"
  exit 1
fi

scratch=$(mktemp -d)
xvfb="" exchange="" app=""
cleanup() {
  for pid in $app $exchange $xvfb; do
    kill -TERM "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  echo "--- program output"; cat "$scratch/app.log"
  exit 1
}

# Waits until COMMAND succeeds, or SECONDS pass (generous: the sanitised build
# is slow on a loaded machine).
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

window() { xdotool search --name "$1" 2>/dev/null | head -n 1; }
has_window() { [[ -n "$(window "$1")" ]]; }
running() { local state; state=$(ps -o stat= -p "$1") && [[ $state != Z* ]]; }
lock_free() { flock -n -x "$1" true; }

# Keys to the main window; Escape first closes a menu a previous try left open.
main_keys() {
  xdotool windowfocus --sync "$main" key Escape "$@"
}

# Sends KEYS to the main window until a window named NAME shows: keys sent
# before the window takes input are lost.
keys_until_window() {
  local name=$1; shift
  local tries=0
  until has_window "$name"; do
    ((tries++ < 12)) || return 1
    main_keys "$@"
    wait_for 5 has_window "$name"
  done
}

export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
touch "$scratch/app.log"

# The server picks a free display and writes its number once it listens.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
xvfb=$!
wait_for 30 test -s "$scratch/display" || fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
export DISPLAY=":$(head -n 1 "$scratch/display")"

"$double" --apply --fixtures "$fixtures" >"$scratch/exchange.log" 2>&1 &
exchange=$!
# Its settings are in the scratch settings once it says how to stop it.
wait_for 60 grep -q "Press Ctrl+C" "$scratch/exchange.log" \
  || fail "the local exchange did not get ready: $(cat "$scratch/exchange.log")"

# A leak inside the system's D-Bus library would turn the exit code; the
# process's end and its lock are what is judged here.
QT_QPA_PLATFORM=xcb ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$skelvor" >"$scratch/app.log" 2>&1 &
app=$!

# The main window shows once the program has started.
wait_for 60 has_window '^Untitled - Skelvor$' || fail "no main window"
main=$(window '^Untitled - Skelvor$')
echo "main window $main on $DISPLAY"
lock=$(ls "$XDG_RUNTIME_DIR"/*.lock 2>/dev/null | head -n 1)
[[ -n "$lock" ]] || fail "no single-instance lock in $XDG_RUNTIME_DIR"
lock_free "$lock" && fail "the running program does not hold $lock"

# File > Log in...
keys_until_window '^Connect to Betfair' alt+f l || fail "no login dialog"
xdotool windowfocus --sync "$(window '^Connect to Betfair')"
xdotool type --delay 20 trader
xdotool key Tab
xdotool type --delay 20 letmein-7
xdotool key Return
echo "login sent as trader"

# The markets list fills after the login; clicks on its top, its first
# category, then that category's first market open the market, and the
# window's title names it. The places are those of the default layout on this
# screen. Each list fills a while after its click: each click waits until
# the program has drawn what it is to hit, read from the window's own picture.
#
# A strip of the list across the row at window height Y: its colour count
# (one for a row with nothing drawn on it) and its checksum.
row_look() {
  import -window "$main" -crop "160x12+26+$(($1 - 6))" +repage -format '%k %#' info: 2>/dev/null
}
row_drawn() { local look; look=$(row_look "$1") && [[ -n $look && ${look%% *} -gt 1 ]]; }
row_is() { [[ "$(row_look "$1")" == "$2" ]]; }
row_is_not() { local look; look=$(row_look "$1") && [[ -n $look && $look != "$2" ]]; }
opened() { ! has_window '^Untitled - Skelvor$'; }

# At the top, with the list filled: the first category shows under the top
# row, drawn as the current node.
wait_for 120 row_drawn 192 || fail "the markets list did not fill"
top_current=$(row_look 172)
echo "markets list filled"
open_market() {
  xdotool mousemove --window "$main" 60 172 click 1
  wait_for 30 row_is 172 "$top_current" || return 1
  wait_for 30 row_drawn 192 || return 1
  # Into the category: the top row is no longer the current node, and the
  # category's first market shows under it.
  xdotool mousemove --window "$main" 98 192 click 1
  wait_for 30 row_is_not 172 "$top_current" || return 1
  wait_for 30 row_drawn 212 || return 1
  xdotool mousemove --window "$main" 68 212 click 1
  wait_for 30 opened
}
tries=0
until open_market; do
  ((++tries < 5)) || fail "no market opened"
done
echo "market open: $(xdotool getwindowname "$main")"

# Tools > Strategy Editor...
keys_until_window '^Strategy Editor' alt+t s || fail "no strategy editor"
echo "strategy editor open"

# File > Exit, then Yes in the question.
keys_until_window '^Confirm' alt+f e || fail "no quit question"
xdotool windowfocus --sync "$(window '^Confirm')" key y
asked=$SECONDS
ended() { ! running "$app"; }
wait_for 10 ended || fail "the program still runs 10 s after the Yes"
echo "the program ended $((SECONDS - asked)) s after the Yes"
wait "$app"
echo "exit code $?"
app=""

lock_free "$lock" || fail "the single-instance lock $lock is still held"
echo "the single-instance lock is free"
