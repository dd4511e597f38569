#!/usr/bin/env bash
# A private Firebird 3 server for the tests, without systemd: the package's server
# program bound to 127.0.0.1 on a free port, with a configuration, a security
# database and a SYSDBA password of its own, all in one folder.
#
#   eval "$(bash scripts/fbserver.sh start DIR)"   starts it and prints the exports
#                                                  the tests read (QUORVIX_TEST_SERVER,
#                                                  QUORVIX_DB_PASSWORD, QUORVIX_TEST_SERVER_DIR)
#   bash scripts/fbserver.sh stop DIR              stops it and removes DIR
#
# Needs firebird3.0-server and firebird3.0-utils (scripts/install-deps.sh).
set -euo pipefail

cmd=${1:-}
root=${2:-}
[ -n "$cmd" ] && [ -n "$root" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }
lib=/usr/lib/x86_64-linux-gnu/firebird/3.0

fbenv() {
  FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" "$@"
}

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

listening() {
  ss -ltn 2>/dev/null | grep -q "127.0.0.1:$1 "
}

case "$cmd" in
start)
  rm -rf "$root"
  mkdir -p "$root/lock" "$root/tmp" "$root/data"
  root=$(cd "$root" && pwd)
  ln -s "$lib/firebird.msg" "$root/firebird.msg"
  ln -s "$lib/intl" "$root/intl"
  cp "$lib/plugins.conf" "$root/plugins.conf"
  : > "$root/databases.conf"
  port=$(free_port)
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=' | head -c 20)
  cat > "$root/firebird.conf" <<EOF
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
SecurityDatabase = $root/security3.fdb
ServerMode = Super
UdfAccess = None
EOF
  echo "create database '$root/security3.fdb';" | fbenv isql-fb -q >/dev/null
  fbenv isql-fb -q -user SYSDBA -i /usr/share/firebird/3.0/security.sql "$root/security3.fdb" >/dev/null
  printf "create or alter user SYSDBA password '%s' using plugin Srp;\ncommit;\n" "$password" |
    fbenv isql-fb -q -user SYSDBA "$root/security3.fdb" >/dev/null
  # in the background of no shell: the server outlives this script until "stop"
  FIREBIRD="$root" FIREBIRD_LOCK="$root/lock" FIREBIRD_TMP="$root/tmp" \
    setsid /usr/sbin/firebird </dev/null >"$root/server.log" 2>&1 &
  echo $! > "$root/server.pid"
  for _ in $(seq 1 100); do
    listening "$port" && break
    kill -0 "$(cat "$root/server.pid")" 2>/dev/null || { cat "$root/server.log" >&2; exit 1; }
    sleep 0.1
  done
  listening "$port" || { echo "the Firebird server did not start" >&2; exit 1; }
  echo "export QUORVIX_TEST_SERVER='127.0.0.1/$port:$root/data'"
  echo "export QUORVIX_DB_PASSWORD='$password'"
  echo "export QUORVIX_TEST_SERVER_DIR='$root'"
  ;;
stop)
  if [ -f "$root/server.pid" ]; then
    pid=$(cat "$root/server.pid")
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$root"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac
