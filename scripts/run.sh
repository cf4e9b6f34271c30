#!/usr/bin/env bash
# The system's main job on its embedded defaults: installs what is missing, builds, then runs the
# programs that exist so far against the MIS emulator, with SQLite under a runtime directory.
# The operator's login is $QX_MIS_USER (default: the current user) with a random password kept
# in an owner-only file of the runtime directory; nothing is built in.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
bash scripts/build.sh build

export QX_RUNTIME=${QX_RUNTIME:-$top/build/runtime}
mkdir -p "$QX_RUNTIME/conf"
bin=build/platform/mis
user=${QX_MIS_USER:-$(id -un)}
pwfile="$QX_RUNTIME/conf/operator.password"
if [ ! -s "$pwfile" ]; then
    (umask 077 && head -c 18 /dev/urandom | base64 > "$pwfile")
    "$bin/qx_mgmtsrv" -adduser "$user" -features Get,Set,Connect,Disconnect,CreateObjects,\
ModifyCoordinates,ModifyDescrAgentTypeStatus,ModifyBackgroundImage < "$pwfile" >/dev/null
fi
export QX_MIS_PORT=${QX_MIS_PORT:-5555}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait; }
trap cleanup EXIT INT TERM

log="$QX_RUNTIME/qx_mgmtsrv.log"
echo "run: starting the MIS emulator on port $QX_MIS_PORT (runtime directory $QX_RUNTIME)"
"$bin/qx_mgmtsrv" -port "$QX_MIS_PORT" > "$log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    grep -q "ready on port" "$log" 2>/dev/null && break
    kill -0 "${pids[0]}" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.1
done

# Show that a manager reaches it: the system object and the metadata repository's documents.
ctl=("$bin/qx_misctl" -port "$QX_MIS_PORT" -user "$user" -password-file "$pwfile")
"${ctl[@]}" features
"${ctl[@]}" get "/systemId=name:\"$(hostname)\""

echo "run: the emulator is serving; drive it with:"
echo "  ${ctl[*]} get|set|create|delete|action|derive|listen ..."
echo "run: Ctrl-C stops it."
wait "${pids[0]}"
