#!/usr/bin/env bash
# Stops the private PostgreSQL test server that start.sh left in <state-dir>, and removes its
# temporary directory.
set -uo pipefail
state=${1:?usage: stop.sh <state-dir>}
[ -f "$state/datadir" ] || exit 0
dir=$(cat "$state/datadir")
case "$dir" in
/tmp/qx-pg.*) ;;
*) echo "pg-test: refusing to remove $dir" >&2; exit 1 ;;
esac

bindir=""
for d in /usr/lib/postgresql/15/bin /usr/lib/postgresql/*/bin; do
    if [ -x "$d/pg_ctl" ]; then
        bindir=$d
        break
    fi
done
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    as_owner=(runuser -u postgres --)
fi
if [ -n "$bindir" ] && [ -f "$dir/data/postmaster.pid" ]; then
    (cd "$dir" && "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1) ||
        echo "pg-test: pg_ctl stop failed for $dir" >&2
fi
rm -rf "$dir"
rm -f "$state/datadir" "$state/conninfo" "$state/port" "$state/unavailable"
exit 0
