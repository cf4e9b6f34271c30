#!/usr/bin/env bash
# Starts a private PostgreSQL server for the database tests: a new cluster in a temporary
# directory, listening on 127.0.0.1 only, on a free port, trusting local connections, with the
# database qx_test. Writes its libpq connection string to <state-dir>/conninfo.
# When no server can be started: fails under CI=true, otherwise writes the reason to
# <state-dir>/unavailable and succeeds (the PostgreSQL test cases then skip).
set -euo pipefail
state=${1:?usage: start.sh <state-dir>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$state"
state=$(cd "$state" && pwd)

# A server left by an interrupted run goes first.
"$here/stop.sh" "$state" >/dev/null 2>&1 || true
rm -f "$state/conninfo" "$state/unavailable"

unavailable() {
    echo "pg-test: $*" >&2
    if [ "${CI:-}" = true ]; then
        exit 1
    fi
    echo "$*" >"$state/unavailable"
    exit 0
}

bindir=""
for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then
        bindir=$d
        break
    fi
done
[ -n "$bindir" ] || unavailable "no PostgreSQL server programs found (install postgresql-15)"

# The server refuses to run as root: run it as the postgres system user then.
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || unavailable "running as root and there is no postgres user"
    as_owner=(runuser -u postgres --)
fi

dir=$(mktemp -d /tmp/qx-pg.XXXXXX)
echo "$dir" >"$state/datadir"
if [ ${#as_owner[@]} -gt 0 ]; then
    chown postgres: "$dir"
fi
chmod 700 "$dir"
cd "$dir"

run() { "${as_owner[@]}" "$@"; }

if ! run "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --no-sync \
        >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    unavailable "initdb failed"
fi

free_port() {
    python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 40000))
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
PY
}

port=""
for attempt in 1 2 3 4 5 6 7 8; do
    p=$(free_port)
    # pg_ctl -w returns once the server accepts connections (or has failed).
    if run "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
            -o "-p $p -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
            start >/dev/null 2>&1; then
        port=$p
        break
    fi
done
if [ -z "$port" ]; then
    tail -n 20 "$dir/server.log" >&2 || true
    unavailable "the test server did not start"
fi
echo "$port" >"$state/port"

if ! run "$bindir/createdb" -h 127.0.0.1 -p "$port" -U postgres qx_test >"$dir/createdb.log" 2>&1; then
    cat "$dir/createdb.log" >&2
    unavailable "createdb failed"
fi

echo "host=127.0.0.1 port=$port dbname=qx_test user=postgres" >"$state/conninfo.tmp"
mv "$state/conninfo.tmp" "$state/conninfo"
echo "pg-test: server on 127.0.0.1:$port, data in $dir"
