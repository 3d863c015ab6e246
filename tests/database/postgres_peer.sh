#!/usr/bin/env bash
# Starts or stops a PostgreSQL server of the tests' own, in a fresh temporary folder.
#   postgres_peer.sh start <record>   writes the server's folder into <record>
#   postgres_peer.sh stop <record>    stops that server and removes its folder
# The server listens only on a unix socket in its folder (port 5432 there), and
# accepts the user "talmo" with the password in <folder>/password (scram-sha-256).
# Run as root, the server runs as the "postgres" user, since it refuses root.
set -euo pipefail

action=${1:?start or stop}
record=${2:?record file}

bindir=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
[[ -x "$bindir/initdb" && -x "$bindir/pg_ctl" ]] || {
  echo "postgres_peer: no initdb/pg_ctl under /usr/lib/postgresql/*/bin (package postgresql)" >&2
  exit 1
}

as_server=()
if [[ $(id -u) -eq 0 ]]; then
  as_server=(runuser -u postgres --)
fi

case "$action" in
start)
  folder=$(mktemp -d "${TMPDIR:-/tmp}/talmo-pg-XXXXXX")
  chmod 755 "$folder"
  [[ ${#as_server[@]} -eq 0 ]] || chown postgres: "$folder"
  echo "talmo-peer-secret" >"$folder/password"
  chmod 644 "$folder/password"
  "${as_server[@]}" "$bindir/initdb" -D "$folder/data" -U talmo --pwfile="$folder/password" \
    -A scram-sha-256 -E UTF8 --locale=C --no-sync >"$folder/initdb.log" 2>&1 || {
    cat "$folder/initdb.log" >&2
    exit 1
  }
  "${as_server[@]}" "$bindir/pg_ctl" -D "$folder/data" -l "$folder/server.log" -w -s \
    -o "-c listen_addresses='' -c unix_socket_directories='$folder' -p 5432 -c fsync=off" \
    start || {
    cat "$folder/server.log" >&2
    exit 1
  }
  echo "$folder" >"$record"
  ;;
stop)
  [[ -f "$record" ]] || exit 0
  folder=$(cat "$record")
  if [[ -d "$folder/data" ]]; then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$folder/data" -m fast -w -s stop || true
  fi
  case "$folder" in */talmo-pg-*) rm -rf "$folder" ;; esac
  rm -f "$record"
  ;;
*)
  echo "postgres_peer: unknown action $action" >&2
  exit 2
  ;;
esac
