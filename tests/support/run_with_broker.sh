#!/usr/bin/env bash
# Starts the broker with tools/services.sh in a temporary folder, runs a test program against
# it, and stops it and removes the folder whatever the tests did.
#   run_with_broker.sh TEST_BINARY SERVICES_SH [gtest arguments]
set -euo pipefail
test_binary=$1
services=$2
shift 2

tmp=$(mktemp -d)
cleanup() {
    bash "$services" stop "$tmp/services" >/dev/null 2>&1 || true
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The broker alone, also when a test restarts it through the script (DORMAKEL_SERVER, which
# hashes the broker's own logins, comes from the test's environment).
export DORMAKEL_NO_SERVER=1
bash "$services" start "$tmp/services" >/dev/null

# A CA that did not sign the broker's certificate.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 \
    -subj "/CN=Another CA" -keyout "$tmp/other-ca.key" -out "$tmp/other-ca.crt" 2>/dev/null

DORMAKEL_TEST_SERVICES=$tmp/services DORMAKEL_SERVICES_SH=$services DORMAKEL_TEST_TMP=$tmp \
    "$test_binary" "$@"
