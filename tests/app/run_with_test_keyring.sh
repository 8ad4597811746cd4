#!/usr/bin/env bash
# Runs a test program on a session bus of its own, with a secret service
# (gnome-keyring) whose keyring lives in a scratch home and is unlocked with a
# password made up for this run. Fails, naming the tool, when one is missing.
set -euo pipefail

for tool in dbus-run-session gnome-keyring-daemon; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing (scripts/install-deps.sh installs it): the keyring tests cannot run"
    exit 1
  fi
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$scratch/data" XDG_CONFIG_HOME="$scratch/config"
export XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The tests reach a secret service only when this is set.
export SKELVOR_TEST_KEYRING=1
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# shellcheck disable=SC2016
dbus-run-session -- bash -c '
  set -euo pipefail
  password=$(od -An -N16 -tx1 /dev/urandom | tr -d " \n")
  printf "%s" "$password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  "$@"
' keyring-run "$@"
