#!/usr/bin/env bash
# Configures and builds one build tree: scripts/build.sh <dir> [cmake options...]
set -euo pipefail
case "${1:-}" in -h | -help | --help)
    cat <<'EOF'
usage: scripts/build.sh DIR [CMAKE-OPTION ...]
Configures DIR (RelWithDebInfo, with the options given, e.g. -DQX_WERROR=ON) and builds every
target on all cores.
EOF
    exit 0 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1; shift
cmake -S "$top" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
