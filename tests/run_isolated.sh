#!/usr/bin/env bash
# Runs one test program with HOME and every XDG folder in a fresh temporary folder.
set -euo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/vexa-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/config" "$root/data" "$root/state" "$root/runtime" "$root/cache" "$root/tmp"
chmod 700 "$root/runtime"
export HOME="$root/home" XDG_CONFIG_HOME="$root/config" XDG_DATA_HOME="$root/data" \
       XDG_STATE_HOME="$root/state" XDG_RUNTIME_DIR="$root/runtime" XDG_CACHE_HOME="$root/cache" \
       TMPDIR="$root/tmp" VEXA_TEST_ROOT="$root"
"$@"
