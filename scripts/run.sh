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
if [ -d "$QX_RUNTIME/mis" ] || [ -d "$QX_RUNTIME/data" ]; then
    # The map, the emulator's objects and the titles of an earlier run are kept: creating them
    # again is answered with error 25 (already there). Remove the directory to start afresh.
    echo "run: keeping what an earlier run left in $QX_RUNTIME (remove it to start afresh)"
fi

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

# The topology server on its embedded defaults: SQLite under the runtime directory (no settings
# file, so no database server to install), its configuration and log beside it.
netmapd=build/netmapd/server/qx_netmapd
if [ -x "$netmapd" ]; then
    topo_port=${QX_TOPO_SERVER_PORT:-5556}
    mkdir -p "$QX_RUNTIME/debug"
    topo_log="$QX_RUNTIME/debug/qx_netmapd.log"
    rm -f "$topo_log"
    printf 'QX_MIS_DEFAULT_HOST=%s\nQX_TOPO_SERVER_DEFAULT_PORT=%s\n' "$(hostname)" "$topo_port" \
        > "$QX_RUNTIME/conf/netmapd_config"
    echo "run: starting the topology server on port $topo_port (database under $QX_RUNTIME)"
    QX_NETMAPD_CONFIG="$QX_RUNTIME/conf/netmapd_config" QX_STORE_CONFIG="$QX_RUNTIME/conf" \
        QX_MIS_USER="$user" QX_PASSWORD_FILE="$pwfile" \
        "$netmapd" > "$QX_RUNTIME/qx_netmapd.err" 2>&1 &
    pids+=($!)
    # The server opens its log file when it detaches, its last step before serving.
    for _ in $(seq 1 200); do
        [ -e "$topo_log" ] && break
        kill -0 "${pids[1]}" 2>/dev/null || { cat "$QX_RUNTIME/qx_netmapd.err"; exit 1; }
        sleep 0.1
    done

    # A small map: the three databases, two types, a change and its notification, read back.
    events="$QX_RUNTIME/events.txt"
    "${ctl[@]}" listen > "$events" 2>&1 &
    pids+=($!)
    show() { echo "run: qx_misctl $*"; "${ctl[@]}" "$@" || true; }
    show create topoNodeDBId=NULL topoNodeDB
    show create topoTypeDBId=NULL topoTypeDB
    show create topoViewDBId=NULL topoViewDB
    show create 'topoTypeDBId=NULL/topoTypeId="device"' topoType 'topoTypeDerivedFrom={}'
    show create 'topoTypeDBId=NULL/topoTypeId="router"' topoType 'topoTypeDerivedFrom={"device"}'
    show -class topoNodeDB set topoNodeDBId=NULL 'topoAllLayer={"core","edge"}'
    show -class topoType get 'topoTypeDBId=NULL/topoTypeId="router"'
    show -class topoNodeDB get topoNodeDBId=NULL
    show -class topoViewDB delete topoViewDBId=NULL
    # A site (a view) holding two routers that stand for managed objects, read back by the
    # node database's actions: the routers by type, the view graph and the whole node report.
    show create 'topoTypeDBId=NULL/topoTypeId="site"' topoType 'topoTypeDerivedFrom={}' \
        'topoTypeLegalChildren={"router"}'
    show create topoNodeDBId=NULL/topoNodeId=0 topoNode 'topoNodeName="lab"' \
        'topoNodeType="site"' 'topoNodeParents={}'
    for r in r1 r2; do
        show create topoNodeDBId=NULL/topoNodeId=0 topoNode "topoNodeName=\"$r\"" \
            'topoNodeType="router"' 'topoNodeParents={0}' \
            "topoNodeMOSet=set:{[2]:{set:{{{2 9 3 2 7 4}, \"$r\"}}}}"
    done
    show -class topoNode set topoNodeDBId=NULL/topoNodeId=1 'topoNodeLayer="core"'
    show -class topoNode get topoNodeDBId=NULL/topoNodeId=0 topoNodeChildren
    show -class topoNodeDB action topoNodeDBId=NULL topoNodeGetByType '"router"'
    show -class topoNodeDB action topoNodeDBId=NULL topoGetViewGraph NULL
    show -class topoNodeDB action topoNodeDBId=NULL 1.3.6.1.4.1.32473.2.2.2.40.9.7 NULL
    sleep 1
    echo "run: the notifications the listener received:"
    cat "$events"
fi

# The name server: its table of application-entity titles, one entry set, read and listed.
dirsrv=build/dirsrv/qx_dirsrv
if [ -x "$dirsrv" ]; then
    ns_port=${QX_NS_PORT:-5581}
    echo "run: starting the name server on port $ns_port (store under $QX_RUNTIME/data/NS)"
    NS_MPA_DEFAULT_PORT="$ns_port" QX_MIS_DEFAULT_HOST=localhost QX_MIS_USER="$user" \
        QX_PASSWORD_FILE="$pwfile" QX_NS_MARKER="$QX_RUNTIME/ns-not-ready" \
        "$dirsrv" > "$QX_RUNTIME/qx_dirsrv.out" 2> "$QX_RUNTIME/qx_dirsrv.err" &
    pids+=($!)
    for _ in $(seq 1 300); do
        grep -q "ready on port" "$QX_RUNTIME/qx_dirsrv.out" 2>/dev/null && break
        kill -0 "${pids[-1]}" 2>/dev/null || { cat "$QX_RUNTIME/qx_dirsrv.err"; exit 1; }
        sleep 0.1
    done
    ns=/\"AETitles\":nameId=\"qx_dirsrv\"
    show() { echo "run: qx_misctl $*"; "${ctl[@]}" "$@" || true; }
    show action "$ns" '"AETitles":aetSet' "{{1 3 6 1 4 1 32473 9 1}, 0, '6e616d65'H}"
    show action "$ns" '"AETitles":aetGet' "{{1 3 6 1 4 1 32473 9 1}}"
    show action "$ns" '"AETitles":aetList' '[11]:{[2]:{{2 40}}}'
fi

echo "run: the emulator is serving; drive it with:"
echo "  ${ctl[*]} get|set|create|delete|action|derive|listen ..."
echo "run: Ctrl-C stops it."
wait "${pids[0]}"
