#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
bash tools/configure.sh release
cmake --build --preset release

# A throwaway PostgreSQL cluster, so that the storage's PostgreSQL cases run too (unless the
# caller already runs one for several suites).
if [ -z "${DORMAKEL_TEST_PG_URL:-}" ]; then
  pg_dir=$(mktemp -d)
  trap 'bash tools/pg.sh stop "$pg_dir" >/dev/null; rm -rf "$pg_dir"' EXIT
  DORMAKEL_TEST_PG_URL=$(bash tools/pg.sh start "$pg_dir")
  export DORMAKEL_TEST_PG_URL
fi

ctest --preset release
