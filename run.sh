#!/usr/bin/env bash
# Builds the editor and starts it on the bundled demo data.
set -euo pipefail
root="$(cd "$(dirname "$0")" && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$root/build/app/ostravel" "$@"
