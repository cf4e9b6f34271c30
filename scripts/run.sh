#!/usr/bin/env bash
# The system's main job on its embedded defaults: installs what is missing, builds the programs it
# runs, starts the MIS emulator and the four daemons on this machine alone (127.0.0.1) with SQLite
# under a runtime directory, makes a small map once, shows it, and keeps everything serving until
# Ctrl-C. The operator's login is $QX_MIS_USER (default: the current user) with a random password
# kept in an owner-only file of the runtime directory; nothing is built in.
set -euo pipefail
case "${1:-}" in -h | -help | --help)
    cat <<'EOF'
usage: scripts/run.sh
Installs what is missing, builds the programs it runs, starts the MIS emulator, qx_netmapd,
qx_dirsrv, qx_logtrim and qx_javagw with the Java test agent on 127.0.0.1, makes a small map,
shows it, and serves until Ctrl-C. Settings (environment): QX_RUNTIME (build/runtime),
QX_MIS_USER, QX_MIS_PORT (5555), QX_TOPO_SERVER_PORT (5556), QX_NS_PORT (5581),
QX_JAVAGW_PORT (5583), QX_TEST_AGENT_PORT (5590). See README.md and docs/running.md.
EOF
    exit 0 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export QX_RUNTIME=${QX_RUNTIME:-$top/build/runtime}
mkdir -p "$QX_RUNTIME/conf" "$QX_RUNTIME/debug"

# One run at a time on a runtime directory: a second one stops here, before it builds, writes a
# log or starts anything. The daemons inherit the lock, so it holds while any of them is up.
exec 9>>"$QX_RUNTIME/run.lock"
if ! flock -n 9; then
    echo "run: another run is serving from $QX_RUNTIME; stop it first (Ctrl-C there)" >&2
    exit 1
fi

bash scripts/deps.sh
echo "run: building the programs it runs (output in build/run-build.log)"
targets=(qx_mgmtsrv qx_misctl qx_meta_compiled qx_netmapd qx_dirsrv qx_logtrim qx_javagw
    qx_torq_test_agent)
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
    cmake --build build -j "$(nproc)" --target "${targets[@]}"; } > build/run-build.log 2>&1; then
    tail -n 30 build/run-build.log
    echo "run: the build failed; see build/run-build.log" >&2
    exit 1
fi

bin=build/platform/mis
user=${QX_MIS_USER:-$(id -un)}
pwfile="$QX_RUNTIME/conf/operator.password"
if [ ! -s "$pwfile" ]; then
    (umask 077 && head -c 18 /dev/urandom | base64 > "$pwfile")
    "$bin/qx_mgmtsrv" -adduser "$user" -features Get,Set,Connect,Disconnect,CreateObjects,\
ModifyCoordinates,ModifyDescrAgentTypeStatus,ModifyBackgroundImage < "$pwfile" 2>/dev/null
fi
# Every program names the MIS and its system by this address: nothing listens elsewhere.
sys=127.0.0.1
export QX_MPA_BIND=127.0.0.1
export QX_MIS_PORT=${QX_MIS_PORT:-5555}
topo_port=${QX_TOPO_SERVER_PORT:-5556}
ns_port=${QX_NS_PORT:-5581}
gw_port=${QX_JAVAGW_PORT:-5583}
agent_port=${QX_TEST_AGENT_PORT:-5590}

pids=()
cleanup() {
    trap - EXIT INT TERM
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    echo "run: stopped the emulator, the daemons and the test agent"
}
trap cleanup EXIT INT TERM

# wait_for WHAT PID TEST...: waits (at most a minute) until TEST holds, or fails when PID ended.
wait_for() {
    local what=$1 pid=$2
    shift 2
    for _ in $(seq 1 600); do
        "$@" && return 0
        kill -0 "$pid" 2>/dev/null || { echo "run: $what ended at start-up" >&2; return 1; }
        sleep 0.1
    done
    echo "run: $what did not become ready" >&2
    return 1
}
has() { grep -q "$2" "$1" 2>/dev/null; }

echo "run: starting the MIS emulator on $sys:$QX_MIS_PORT (runtime directory $QX_RUNTIME)"
"$bin/qx_mgmtsrv" -port "$QX_MIS_PORT" -bind "$sys" -name "$sys" \
    > "$QX_RUNTIME/qx_mgmtsrv.log" 2>&1 &
pids+=($!)
wait_for "the emulator (see $QX_RUNTIME/qx_mgmtsrv.log)" "${pids[-1]}" \
    has "$QX_RUNTIME/qx_mgmtsrv.log" "ready on port"

ctl=("$bin/qx_misctl" -host "$sys" -port "$QX_MIS_PORT" -user "$user" -password-file "$pwfile")
quiet() { "${ctl[@]}" "$@" > /dev/null 2>&1; }

# A listener for the map's notifications alone: a discriminator on the seven topology classes.
topo_classes=(topoNodeDB topoNode topoTypeDB topoType topoViewDB topoView topoViewNode)
map_events=""
for c in "${topo_classes[@]}"; do
    map_events+="${map_events:+, }item:equality:{objectClass, \"QX Topology\":$c}"
done
events="$QX_RUNTIME/map-events.txt"
"${ctl[@]}" -timeout 86400 -discriminator "or:{$map_events}" listen > "$events" 2>&1 &
pids+=($!)
wait_for "the listener" "${pids[-1]}" has "$events" "^listening"

echo "run: starting the topology server qx_netmapd on $sys:$topo_port"
rm -f "$QX_RUNTIME/debug/qx_netmapd.log"
printf 'QX_MIS_DEFAULT_HOST=%s\nQX_TOPO_SERVER_DEFAULT_PORT=%s\n' "$sys" "$topo_port" \
    > "$QX_RUNTIME/conf/netmapd_config"
QX_NETMAPD_CONFIG="$QX_RUNTIME/conf/netmapd_config" QX_STORE_CONFIG="$QX_RUNTIME/conf" \
    QX_MIS_USER="$user" QX_PASSWORD_FILE="$pwfile" \
    build/netmapd/server/qx_netmapd > "$QX_RUNTIME/qx_netmapd.err" 2>&1 &
pids+=($!)
# The server opens its log file when it detaches, its last step before serving.
wait_for "qx_netmapd (see $QX_RUNTIME/qx_netmapd.err)" "${pids[-1]}" \
    test -e "$QX_RUNTIME/debug/qx_netmapd.log"

echo "run: starting the name server qx_dirsrv on $sys:$ns_port"
: > "$QX_RUNTIME/ns-not-ready" # the marker it removes once it serves
NS_MPA_DEFAULT_PORT="$ns_port" QX_MIS_DEFAULT_HOST="$sys" QX_MIS_USER="$user" \
    QX_PASSWORD_FILE="$pwfile" QX_NS_MARKER="$QX_RUNTIME/ns-not-ready" \
    build/dirsrv/qx_dirsrv > "$QX_RUNTIME/qx_dirsrv.out" 2> "$QX_RUNTIME/qx_dirsrv.err" &
pids+=($!)
wait_for "qx_dirsrv (see $QX_RUNTIME/qx_dirsrv.err)" "${pids[-1]}" \
    has "$QX_RUNTIME/qx_dirsrv.out" "ready on port"

# The log purge daemon's log and its one rule (records older than 30 days), made once.
log=logId=1
rule='purgeID="older-than-30-days"'
quiet get "$log" || quiet create "$log" log
quiet get "$rule" || quiet create "$rule" qxPurgeLog purgeLogID=number:1 purgeState=1 \
    'logRecordSeverity={}' 'logRecordState={}' purgeTime=2592000
echo "run: starting the log purge daemon qx_logtrim with the rule $rule on $log"
rm -f "$QX_RUNTIME/debug/qx_logtrim.log"
QX_STORE_CONFIG="$QX_RUNTIME/conf" QX_PASSWORD_FILE="$pwfile" \
    QX_PURGE_LOG_FILE="$QX_RUNTIME/debug/qx_logtrim.log" \
    build/logtrim/qx_logtrim -host "$sys" > "$QX_RUNTIME/qx_logtrim.err" 2>&1 &
pids+=($!)
# It sends its output to its log file once its start-up is over.
wait_for "qx_logtrim (see $QX_RUNTIME/qx_logtrim.err)" "${pids[-1]}" \
    test -e "$QX_RUNTIME/debug/qx_logtrim.log"

echo "run: starting the Java test agent on $sys:$agent_port and the Java gateway qx_javagw on" \
    "$sys:$gw_port"
java -Xmx64m -XX:+UseSerialGC -cp build/platform/torq/qx_torq_test_agent.jar \
    qx.torq.testagent.TestAgent "$agent_port" - > "$QX_RUNTIME/test-agent.out" \
    2> "$QX_RUNTIME/test-agent.err" &
pids+=($!)
wait_for "the Java test agent (see $QX_RUNTIME/test-agent.err)" "${pids[-1]}" \
    has "$QX_RUNTIME/test-agent.out" "ready"
printf 'QX_MIS_DEFAULT_HOST=%s\nQX_TORQ_MPA_DEFAULT_PORT=%s\nQX_TORQ_MPA_LOG_FILE=%s\n' "$sys" \
    "$gw_port" "$QX_RUNTIME/debug/qx_javagw.log" > "$QX_RUNTIME/conf/torq_mpa_config"
QX_TORQ_MPA_CONFIG="$QX_RUNTIME/conf/torq_mpa_config" QX_STORE_CONFIG="$QX_RUNTIME/conf" \
    QX_PASSWORD_FILE="$pwfile" QX_TORQ_CLASSPATH="$top/build/classes/qx_torq.jar" \
    QX_NLS_DIR="$top/build/nls" build/javagw/qx_javagw > "$QX_RUNTIME/qx_javagw.err" 2>&1 &
pids+=($!)
gw_root="/systemId=\"$sys\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\""
wait_for "qx_javagw (see $QX_RUNTIME/qx_javagw.err)" "${pids[-1]}" \
    quiet get "$gw_root" objectClass
# Its one agent object stands for the test agent; configuring it lists the agent's classes.
agent="$gw_root/agentContainerId=\"lab-agent\""
if ! quiet get "$agent"; then
    quiet create "$agent" torqAgent \
        "agentAddr={ host \"$sys\", port $agent_port, adaptor \"rmi\", domain \"qxtest\" }" \
        'supportedClasses={}'
fi
quiet action "$agent" 1.3.6.1.4.1.32473.2.2.2.133.5.1 NULL || true

# From here on a failed request is shown, and the rest goes on.
set +e

# The map, made only where a part of it is missing: a second run finds it and adds nothing.
say() { echo "run: $*"; }
made=0
ensure() { # ensure DN CLASS ATTR=V...: creates the object unless it is there
    if ! quiet get "$1"; then
        "${ctl[@]}" create "$@" > /dev/null && made=$((made + 1))
    fi
}
node_id() { # node_id NAME: the id of the node of that name, empty when there is none
    "${ctl[@]}" -class topoNodeDB action topoNodeDBId=NULL topoNodeGetByName "\"$1\"" \
        2>/dev/null | sed -n 's/^  actionReply: set:{[^0-9]*\([0-9][0-9]*\).*/\1/p' | head -n 1
}
say "making the map where it is missing (databases, types, a site with two routers)"
ensure topoNodeDBId=NULL topoNodeDB
ensure topoTypeDBId=NULL topoTypeDB
ensure topoViewDBId=NULL topoViewDB
ensure 'topoTypeDBId=NULL/topoTypeId="device"' topoType 'topoTypeDerivedFrom={}'
ensure 'topoTypeDBId=NULL/topoTypeId="router"' topoType 'topoTypeDerivedFrom={"device"}'
ensure 'topoTypeDBId=NULL/topoTypeId="site"' topoType 'topoTypeDerivedFrom={}' \
    'topoTypeLegalChildren={"router"}'
lab=$(node_id lab)
if [ -z "$lab" ]; then
    "${ctl[@]}" create topoNodeDBId=NULL/topoNodeId=0 topoNode 'topoNodeName="lab"' \
        'topoNodeType="site"' 'topoNodeParents={}' > /dev/null && made=$((made + 1))
    lab=$(node_id lab)
fi
for r in r1 r2; do
    if [ -z "$(node_id "$r")" ]; then
        "${ctl[@]}" create topoNodeDBId=NULL/topoNodeId=0 topoNode "topoNodeName=\"$r\"" \
            'topoNodeType="router"' "topoNodeParents={$lab}" \
            "topoNodeMOSet=set:{[2]:{set:{{{2 9 3 2 7 4}, \"$r\"}}}}" > /dev/null &&
            made=$((made + 1))
    fi
done
if [ "$made" -eq 0 ]; then
    say "the map of an earlier run is there: nothing created"
else
    say "created $made objects of the map"
fi
quiet -class topoNodeDB set topoNodeDBId=NULL 'topoAllLayer={"core","edge"}' || true
r1=$(node_id r1)
[ -z "$r1" ] || quiet -class topoNode set "topoNodeDBId=NULL/topoNodeId=$r1" \
    'topoNodeLayer="core"' || true

say "a refusal planned to show the server's answer: deleting the view database is not supported"
if out=$("${ctl[@]}" -class topoViewDB delete topoViewDBId=NULL 2>&1); then
    echo "$out"
else
    echo "  $(head -n 1 <<< "$out") (expected: the view database cannot be deleted)"
fi

# The map in short: each node with its type, its parents and its severity by name.
say "the map:"
ids=""
for n in lab r1 r2; do
    id=$(node_id "$n")
    [ -z "$id" ] || ids+="$id=$n "
done
for entry in $ids; do
    "${ctl[@]}" -class topoNode get "topoNodeDBId=NULL/topoNodeId=${entry%%=*}" topoNodeName \
        topoNodeType topoNodeParents topoNodeSeverity | awk -v id="${entry%%=*}" -v ids="$ids" '
        BEGIN { split("indeterminate critical major minor warning cleared", sev, " ")
                n = split(ids, pairs, " ")
                for (i = 1; i <= n; i++) { split(pairs[i], kv, "="); name[kv[1]] = kv[2] } }
        / = / { at = index($0, " = "); key = substr($0, 1, at - 1); sub(/.*:/, "", key)
                got[key] = substr($0, at + 3) }
        END { parents = ""
              k = split(got["topoNodeParents"], p, /[^0-9]+/)
              for (i = 1; i <= k; i++)
                  if (p[i] != "") parents = parents (parents == "" ? "" : ", ") \
                      (p[i] in name ? name[p[i]] : "node " p[i])
              s = got["topoNodeSeverity"]
              printf "  node %s %s, type %s, parents: %s, severity %s\n", id,
                  got["topoNodeName"], got["topoNodeType"], parents == "" ? "none" : parents,
                  (s ~ /^[0-9]+$/ && (s + 1) in sev) ? sev[s + 1] : s }'
done
"${ctl[@]}" -scope 1 1 get topoTypeDBId=NULL topoTypeDerivedFrom 2>/dev/null | awk '
    /instance:/ { sub(/.*topoTypeId=/, ""); type = $0 }
    /topoTypeDerivedFrom = / { sub(/.*= /, ""); gsub(/[{}]/, ""); gsub(/^ +| +$/, "")
                               printf "  type %s, derived from: %s\n", type,
                                   $0 == "" ? "none" : $0 }'

# The notifications the map's changes caused, once the listener has printed the last one (the
# change of r1's layer, made after all others), or after ten seconds.
for _ in $(seq 1 100); do
    grep -q 'topoNodeLayer' "$events" && break
    sleep 0.1
done
say "the map's notifications (the listener's discriminator passes the topology classes alone):"
awk '/^EVENT_REPORT/ { if (type != "") print "  " type "  " oi; type = ""; oi = "" }
     /^  instance: / { oi = substr($0, 13); sub(/^systemId=[^\/]*\//, "", oi) }
     /^  eventType: / { type = substr($0, 14); sub(/.*:/, "", type) }
     END { if (type != "") print "  " type "  " oi }' "$events"

say "the daemons serving, as the MIS's application instances (qx_alarmd is qx_logtrim;" \
    "qx_misctl this script's listener and its query):"
"${ctl[@]}" -scope 1 1 get 'subsystemId="QX-MIS"' qxApplicationType 2>/dev/null |
    awk '/qxApplicationType = / { sub(/.*= /, ""); print "  " $0 }' | sort | uniq -c
# A title of an application instance is an arc, the name's length and bytes, and the instance;
# the MIS's own is followed by its system name's length and bytes.
say "the titles the name server holds (its aetList action), as application and instance:"
"${ctl[@]}" action '/"AETitles":nameId="qx_dirsrv"' '"AETitles":aetList' '[11]:{[2]:{{2 40}}}' |
    sed -n 's/^  actionReply: //p' | grep -o '{[0-9 ]*}' | awk '
    { gsub(/[{}]/, ""); n = split($0, a, " ")
      if (n > 12 && a[11] == 20 && a[12] == 1 && 13 + a[13] < n) {
          name = ""; for (i = 14; i < 14 + a[13]; i++) name = name sprintf("%c", a[i])
          at = 14 + a[13]; host = ""
          if (n > at + 1 && at + 1 + a[at + 1] == n)
              for (i = at + 2; i <= n; i++) host = host sprintf("%c", a[i])
          printf "  %s instance %s%s\n", name, a[at], host == "" ? "" : " on " host
      } else print "  {" $0 "}" }'
say "the Java agent's objects through the gateway:"
"${ctl[@]}" derive "$agent/*" | sed 's/.*agentContainerId="lab-agent"\//  /'

echo "run: everything is serving on $sys; drive it with:"
echo "  ${ctl[*]} get|set|create|delete|action|derive|listen ..."
echo "run: Ctrl-C stops it all."
wait "${pids[0]}"
