#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
# The tests of work through a server (many workstations, Server.*) get a private
# Firebird server of their own for the run.
server_dir=$(mktemp -d "${TMPDIR:-/tmp}/quorvix-fbserver-XXXXXX")
trap 'bash scripts/fbserver.sh stop "$server_dir"' EXIT
eval "$(bash scripts/fbserver.sh start "$server_dir")"
ctest --test-dir build --output-on-failure
