#!/usr/bin/env bash
# Installs what is missing, builds, creates the demo database when there is
# none yet, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
db=build/bin/base.fdb
if [ -z "${QUORVIX_DATABASE:-}" ] && [ ! -f "$db" ]; then
  # prints the password of the first user unless QUORVIX_ADMIN_PASSWORD sets it
  build/bin/quorvix-initdb --demo "$db"
fi
exec build/bin/quorvix "$@"
