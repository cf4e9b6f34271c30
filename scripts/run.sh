#!/usr/bin/env bash
# The system's main job on its embedded defaults: installs what is missing, builds the programs it
# runs, starts the MIS emulator and the four daemons on this machine alone (a loopback address)
# with SQLite under a runtime directory, makes a small map once with a private snmpd as its device,
# shows it, prints the commands that open the three tools on it, and keeps everything serving
# until Ctrl-C. The operator's login is $QX_MIS_USER (default: the current user) with a random
# password kept in an owner-only file of the runtime directory; nothing is built in.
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
# The tools and their installed tree, where the build has them (Motif found).
tools=(qx_objedit qx_srvadmin qx_mibview qx_home)
# The build's own percentage, on one line on a terminal and a line each tenth elsewhere. The
# build counts each of the targets from 0 to 100 in turn, the first (the emulator and the
# libraries under everything) the longest; lines of one may come a little out of order.
progress() {
    local tty=""
    [ ! -t 1 ] || tty=1
    awk -v tty="$tty" -v n="$1" '
        /^\[ *[0-9]+%\]/ { p = substr($0, 2, index($0, "%") - 2) + 0
                           if (p + 40 < last && part < n) { part++; shown = -1 } # the next
                           if (!part) part = 1
                           last = p
                           if (p == shown) next
                           line = sprintf("run: building, part %d of %d: %3d%%", part, n, p)
                           if (tty) { printf "\r%s", line; fflush(); cr = 1 }
                           else if (shown < 0 || int(p / 10) != int(shown / 10)) {
                               print line; fflush() }
                           shown = p }
        END { if (cr) print "" }'
}
if ! cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/run-build.log 2>&1; then
    tail -n 30 build/run-build.log
    echo "run: configuring the build failed; see build/run-build.log" >&2
    exit 1
fi
have_tools=1
for t in "${tools[@]}"; do
    grep -q "^\.\.\. $t\$" <(cmake --build build --target help 2>/dev/null) || have_tools=0
done
[ "$have_tools" -eq 0 ] || targets+=("${tools[@]}")
if ! cmake --build build -j "${QX_BUILD_JOBS:-$(nproc)}" --target "${targets[@]}" 2>&1 |
    tee -a build/run-build.log | progress "${#targets[@]}"; then
    tail -n 30 build/run-build.log
    echo "run: the build failed; see build/run-build.log" >&2
    exit 1
fi

bin=build/platform/mis
user=${QX_MIS_USER:-$(id -un)}
pwfile="$QX_RUNTIME/conf/operator.password"
[ -s "$pwfile" ] || (umask 077 && head -c 18 /dev/urandom | base64 > "$pwfile")
# Written on every run, so that a login of an earlier run holds the features the tools use too.
"$bin/qx_mgmtsrv" -adduser "$user" -features Get,Set,Connect,Disconnect,CreateObjects,\
ModifyCoordinates,ModifyDescrAgentTypeStatus,ModifyBackgroundImage < "$pwfile" > /dev/null 2>&1 ||
    { echo "run: the operator $user could not be written to the MIS's users" >&2; exit 1; }

# The MIS is named after this host and everything listens where that name leads, when that is a
# loopback address (127.0.1.1 on many hosts): the MIS manager tool offers the system parameters
# only for the MIS of its own host. Elsewhere everything stays on 127.0.0.1.
host=$(hostname)
addr=$(getent ahostsv4 "$host" 2>/dev/null | awk '{ print $1; exit }')
case "$addr" in
127.*) sys=$host ;;
*)
    sys=127.0.0.1 addr=127.0.0.1
    echo "run: $host does not resolve to a loopback address; the MIS is named 127.0.0.1 and" \
        "the MIS manager tool's System Parameters stay greyed"
    ;;
esac
# Its objects name the system: a runtime directory of a run under another name is not this one.
if [ -s "$QX_RUNTIME/system-name" ] && [ "$(cat "$QX_RUNTIME/system-name")" != "$sys" ]; then
    echo "run: $QX_RUNTIME holds the objects of the MIS $(cat "$QX_RUNTIME/system-name")," \
        "not of $sys; remove it (or set QX_RUNTIME to another directory) to start afresh" >&2
    exit 1
fi
echo "$sys" > "$QX_RUNTIME/system-name"
export QX_MPA_BIND=$addr
export QX_MIS_PORT=${QX_MIS_PORT:-5555}
topo_port=${QX_TOPO_SERVER_PORT:-5556}
ns_port=${QX_NS_PORT:-5581}
gw_port=${QX_JAVAGW_PORT:-5583}
agent_port=${QX_TEST_AGENT_PORT:-5590}
snmpd_port=${QX_SNMPD_PORT:-5591}

pids=()
cleanup() {
    trap - EXIT INT TERM
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    echo "run: stopped the emulator, the daemons, the test agent and the device"
}
trap cleanup EXIT INT TERM

# why LOG...: the end of each log that has anything, for a program that did not start.
why() {
    local f
    for f in "$@"; do
        [ -s "$f" ] || continue
        echo "run: the end of $f:" >&2
        tail -n 12 "$f" | sed 's/^/  /' >&2
    done
}
# wait_for WHAT PID LOGS TEST...: waits (at most a minute) until TEST holds, or fails when PID
# ended; then the end of the logs (a space-separated list) says why.
wait_for() {
    local what=$1 pid=$2 logs=$3
    shift 3
    for _ in $(seq 1 600); do
        "$@" && return 0
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "run: $what ended at start-up" >&2
            # shellcheck disable=SC2086 # the list of logs
            why $logs
            return 1
        fi
        sleep 0.1
    done
    echo "run: $what did not become ready" >&2
    # shellcheck disable=SC2086
    why $logs
    return 1
}
has() { grep -q "$2" "$1" 2>/dev/null; }

# The system parameters the MIS manager tool edits (the emulator takes its request time-out
# from them), made once with this run's name server.
params="$QX_RUNTIME/conf/QX-config"
if [ ! -s "$params" ]; then
    (umask 022 && cat > "$params") <<EOF
# The MIS's system parameters, made by scripts/run.sh; the MIS manager tool edits them.
QX_NN_MPA_DEFAULT_HOST: $sys
QX_NN_MPA_DEFAULT_PORT: $ns_port
QX_RUN_NN_MPA: TRUE

# MIS to MPA Request timer
QX_MIS_TO_MPA_REQ_TIMEOUT: 60

# MIS to MPA  Association timer
QX_MIS_TO_MPA_ASSOC_TIMEOUT: 300

QX_ACCESS_PASSWORD_CONTROL: TRUE
QX_ALARMS_PER_RESPONSE: 5
EOF
fi

echo "run: starting the MIS emulator of the system $sys on $addr:$QX_MIS_PORT (runtime" \
    "directory $QX_RUNTIME)"
"$bin/qx_mgmtsrv" -port "$QX_MIS_PORT" -bind "$addr" -name "$sys" \
    > "$QX_RUNTIME/qx_mgmtsrv.log" 2>&1 &
pids+=($!)
wait_for "the emulator" "${pids[-1]}" "$QX_RUNTIME/qx_mgmtsrv.log" \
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
wait_for "the listener" "${pids[-1]}" "$events" has "$events" "^listening"

echo "run: starting the topology server qx_netmapd on $sys:$topo_port"
rm -f "$QX_RUNTIME/debug/qx_netmapd.log"
printf 'QX_MIS_DEFAULT_HOST=%s\nQX_TOPO_SERVER_DEFAULT_PORT=%s\n' "$sys" "$topo_port" \
    > "$QX_RUNTIME/conf/netmapd_config"
QX_NETMAPD_CONFIG="$QX_RUNTIME/conf/netmapd_config" QX_STORE_CONFIG="$QX_RUNTIME/conf" \
    QX_MIS_USER="$user" QX_PASSWORD_FILE="$pwfile" \
    build/netmapd/server/qx_netmapd > "$QX_RUNTIME/qx_netmapd.err" 2>&1 &
pids+=($!)
# The server opens its log file when it detaches, its last step before serving.
wait_for "qx_netmapd" "${pids[-1]}" "$QX_RUNTIME/qx_netmapd.err" test -e "$QX_RUNTIME/debug/qx_netmapd.log"

echo "run: starting the name server qx_dirsrv on $sys:$ns_port"
: > "$QX_RUNTIME/ns-not-ready" # the marker it removes once it serves
NS_MPA_DEFAULT_PORT="$ns_port" QX_MIS_DEFAULT_HOST="$sys" QX_MIS_USER="$user" \
    QX_PASSWORD_FILE="$pwfile" QX_NS_MARKER="$QX_RUNTIME/ns-not-ready" \
    build/dirsrv/qx_dirsrv > "$QX_RUNTIME/qx_dirsrv.out" 2> "$QX_RUNTIME/qx_dirsrv.err" &
pids+=($!)
wait_for "qx_dirsrv" "${pids[-1]}" "$QX_RUNTIME/qx_dirsrv.err $QX_RUNTIME/qx_dirsrv.out" \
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
wait_for "qx_logtrim" "${pids[-1]}" "$QX_RUNTIME/qx_logtrim.err" test -e "$QX_RUNTIME/debug/qx_logtrim.log"

echo "run: starting the Java test agent on 127.0.0.1:$agent_port and the Java gateway qx_javagw on" \
    "$sys:$gw_port"
java -Xmx64m -XX:+UseSerialGC -cp build/platform/torq/qx_torq_test_agent.jar \
    qx.torq.testagent.TestAgent "$agent_port" - > "$QX_RUNTIME/test-agent.out" \
    2> "$QX_RUNTIME/test-agent.err" &
pids+=($!)
wait_for "the Java test agent" "${pids[-1]}" "$QX_RUNTIME/test-agent.err" has "$QX_RUNTIME/test-agent.out" "ready"
printf 'QX_MIS_DEFAULT_HOST=%s\nQX_TORQ_MPA_DEFAULT_PORT=%s\nQX_TORQ_MPA_LOG_FILE=%s\n' "$sys" \
    "$gw_port" "$QX_RUNTIME/debug/qx_javagw.log" > "$QX_RUNTIME/conf/torq_mpa_config"
QX_TORQ_MPA_CONFIG="$QX_RUNTIME/conf/torq_mpa_config" QX_STORE_CONFIG="$QX_RUNTIME/conf" \
    QX_PASSWORD_FILE="$pwfile" QX_TORQ_CLASSPATH="$top/build/classes/qx_torq.jar" \
    QX_NLS_DIR="$top/build/nls" build/javagw/qx_javagw > "$QX_RUNTIME/qx_javagw.err" 2>&1 &
pids+=($!)
gw_root="/systemId=\"$sys\"/1.3.6.1.4.1.32473.2.2.2.10.7.4=\"TORQ\""
wait_for "qx_javagw" "${pids[-1]}" "$QX_RUNTIME/qx_javagw.err $QX_RUNTIME/debug/qx_javagw.log" \
    quiet get "$gw_root" objectClass
# Its one agent object stands for the test agent; configuring it lists the agent's classes.
agent="$gw_root/agentContainerId=\"lab-agent\""
# The test agent listens on 127.0.0.1 whatever the others do.
agent_addr="agentAddr={ host \"127.0.0.1\", port $agent_port, adaptor \"rmi\", domain \"qxtest\" }"
if ! quiet get "$agent"; then
    quiet create "$agent" torqAgent "$agent_addr" 'supportedClasses={}'
elif ! "${ctl[@]}" get "$agent" agentAddr 2>/dev/null | grep -q "\"127.0.0.1\", port $agent_port,"; then
    # An agent object of an earlier run with another test-agent port (QX_TEST_AGENT_PORT).
    quiet set "$agent" "$agent_addr" &&
        echo "run: the Java agent object lab-agent now names the test agent on port $agent_port"
fi
# refusal OUTPUT: qx_misctl's error line and its reason, on one line.
refusal() {
    local reason
    reason=$(sed -n 's/^  reason: //p' <<< "$1" | head -n 1)
    echo "$(grep -m 1 '^ERROR' <<< "$1")${reason:+ ($reason)}"
}
not_answering() {
    echo "run: the Java agent lab-agent (the test agent on 127.0.0.1:$agent_port) does not" \
        "answer: $(refusal "$1")" >&2
}
out=$("${ctl[@]}" action "$agent" 1.3.6.1.4.1.32473.2.2.2.133.5.1 NULL 2>&1) || not_answering "$out"

# The map's device: a private snmpd on 127.0.0.1 (its own configuration, state and no MIBs of
# the machine's), which the MIS reaches through its SNMP proxy agent "dev".
snmp_dir="$QX_RUNTIME/snmpd"
snmp_env=(SNMP_PERSISTENT_DIR="$snmp_dir/persist" MIBS= MIBDIRS="$snmp_dir/no-mibs"
    SNMPCONFPATH="$snmp_dir/no-conf")
snmpd=$(command -v snmpd || echo /usr/sbin/snmpd)
if [ -x "$snmpd" ]; then
    mkdir -p "$snmp_dir/persist"
    printf '%s\n' "agentaddress udp:127.0.0.1:$snmpd_port" "rocommunity public 127.0.0.1" \
        "rwcommunity private 127.0.0.1" "sysname dev" "dontLogTCPWrappersConnects yes" \
        > "$snmp_dir/snmpd.conf"
    echo "run: starting the device, a private snmpd on 127.0.0.1:$snmpd_port (community public)"
    env "${snmp_env[@]}" "$snmpd" -f -C -c "$snmp_dir/snmpd.conf" -Lo \
        > "$QX_RUNTIME/snmpd.log" 2>&1 &
    pids+=($!)
    wait_for "snmpd" "${pids[-1]}" "$QX_RUNTIME/snmpd.log" \
        has "$QX_RUNTIME/snmpd.log" "NET-SNMP version"
else
    snmpd=""
    echo "run: no snmpd (package snmpd): the map has no device and the MIB browser none to show"
fi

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
proxy='internetClassId={1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}/cmipsnmpProxyAgentId="dev"'
if [ -n "$snmpd" ]; then
    if ! quiet get "$proxy"; then
        "${ctl[@]}" create "$proxy" '"vezuManagementProxyMIB":cmipsnmpProxyAgent' \
            "transportAddress=\"127.0.0.1:$snmpd_port\"" 'snmpGetCommunityString="public"' \
            'snmpSetCommunityString="private"' \
            'supportedMIBs={ name : "VEZUSNMPv2-MIB", name : "VEZUIF-MIB" }' > /dev/null &&
            made=$((made + 1))
    else
        # A proxy agent of an earlier run with another device port (QX_SNMPD_PORT).
        quiet set "$proxy" "transportAddress=\"127.0.0.1:$snmpd_port\""
    fi
    # The device's node holds the proxy agent and its interfaces group: the MIB browser opened
    # on the node finds the device there.
    if [ -z "$(node_id dev)" ]; then
        mo="[2]:{ set:{ {{2 9 3 2 7 4}, name:\"$sys\"} }, set:{ {{1 3 6 1 4 1 32473 2 2 2 9 7 1},"
        mo+=" {1 3 6 1 4 1 32473 2 2 2 9 2 4 1 0}} }, set:{ {{1 3 6 1 4 1 32473 2 2 2 9 7 2}, \"dev\"} }"
        "${ctl[@]}" create topoNodeDBId=NULL/topoNodeId=0 topoNode 'topoNodeName="dev"' \
            'topoNodeType="router"' "topoNodeParents={$lab}" \
            "topoNodeMOSet=set:{ $mo }, $mo, set:{ {{1 3 6 1 4 1 32473 2 2 2 9 11 7 1}, NULL} } } }" \
            > /dev/null && made=$((made + 1))
    fi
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
for n in lab r1 r2 dev; do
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
if out=$("${ctl[@]}" derive "$agent/*" 2>&1); then
    grep '/' <<< "$out" | sed 's/.*agentContainerId="lab-agent"\//  /'
else
    echo "run: no objects of the Java agent lab-agent came through the gateway: the test agent" \
        "on 127.0.0.1:$agent_port does not answer it (see $QX_RUNTIME/debug/qx_javagw.log)" >&2
fi

echo "run: everything is serving on $sys ($addr); drive it with:"
echo "  ${ctl[*]} get|set|create|delete|action|derive|listen ..."

# The tools are not started here: one command each, on this map, for a display of the user's.
dev=$(node_id dev)
if [ "$have_tools" -eq 0 ]; then
    say "the tools were not built (no Motif: package libmotif-dev); see build/run-build.log"
else
    tool_env="QX_SERVER=$sys QX_MIS_PORT=$QX_MIS_PORT QX_CMIP_MPA_DEFAULT_HOST=$addr"
    tool_env+=" QX_RUNTIME=$QX_RUNTIME QX_HOME=$top/build/qx_home"
    tool_env+=" NLSPATH=$top/build/qx_home/lib/nls/%N"
    say "the three tools, each opened on this map by its command (on \$DISPLAY); each login" \
        "asks for $user's password, the line in $pwfile:"
    if [ -n "$dev" ]; then
        echo "  the object tool, on the device's node dev:"
        echo "    $tool_env $top/build/objedit/qx_objedit -host $sys -id $dev"
        echo "  the MIB browser, on the device of node dev (the proxy agent dev):"
        echo "    $tool_env $top/build/mibview/qx_mibview -host $sys -id $dev"
    else
        echo "  the object tool, on the node lab:"
        echo "    $tool_env $top/build/objedit/qx_objedit -host $sys -id $lab"
    fi
    note=""
    [ "$(id -u)" -eq 0 ] || note=" (its System Parameters are root's alone)"
    [ "$sys" = "$host" ] || note=" (its System Parameters need the MIS named $host)"
    echo "  the MIS manager tool, on the MIS $sys$note:"
    echo "    $tool_env $top/build/srvadmin/qx_srvadmin -host $sys"
fi
echo "run: Ctrl-C stops it all."
wait "${pids[0]}"
