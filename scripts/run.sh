#!/usr/bin/env bash
# The system's main job on its embedded defaults: installs what is missing, builds, then runs the
# programs that exist so far against the MIS emulator, with SQLite under a runtime directory.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
bash scripts/build.sh build

export QX_RUNTIME=${QX_RUNTIME:-$top/build/runtime}
mkdir -p "$QX_RUNTIME"
ran=0
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done' EXIT
if [ -x build/platform/mis/qx_mgmtsrv ]; then
    echo "run: starting the MIS emulator (runtime directory $QX_RUNTIME)"
    build/platform/mis/qx_mgmtsrv &
    pids+=($!)
    ran=1
fi
if [ "$ran" -eq 0 ]; then
    echo "run: built the platform libraries; no program of the system can run yet (see README)."
    exit 0
fi
wait
