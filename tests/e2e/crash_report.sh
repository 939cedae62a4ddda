#!/usr/bin/env bash
# A crash leaves a report in the data folder's crashes/, and the next start says so:
#   1. --crash-test dies on purpose after the start-up: one report, naming the signal, the
#      crashing function, the version and the scene;
#   2. the next start logs that the previous run crashed and keeps the report;
#   3. the start after that says nothing more.
# Under the address sanitizer the process ends with the sanitizer's own report of the fault.
# usage: crash_report.sh DORMAKEL
set -u
bin=$1
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
fail() {
    echo "$1"
    [ -f "$data/stderr" ] && { echo "--- stderr:"; cat "$data/stderr"; }
    exit 1
}

# The shell's own note of the death goes nowhere; the run's stderr is kept.
{ printf 'advance 2\nquit\n' | timeout 60 "$bin" --headless --seed 3 --script - \
    --data-dir "$data" --crash-test >/dev/null 2>"$data/stderr"; } 2>/dev/null
status=$?
if grep -q AddressSanitizer "$data/stderr"; then
    grep -q 'ERROR: AddressSanitizer: SEGV on unknown address 0x000000000010' "$data/stderr" ||
        fail "the sanitizer's report of the fault is missing"
elif [ "$status" -ne 139 ]; then
    fail "the crash test ended with status $status, not by SIGSEGV"
fi

reports=("$data"/crashes/crash-*.txt)
[ ${#reports[@]} -eq 1 ] && [ -f "${reports[0]}" ] || fail "not one report: ${reports[*]}"
report=${reports[0]}
for line in 'Dormakel crash report' 'version: 0.1.0' 'scene: OpeningScene' \
    'signal: 11 SIGSEGV at address 0x10' 'backtrace:'; do
    grep -qxF "$line" "$report" || fail "the report has no line '$line':$(printf '\n'; cat "$report")"
done
grep -q 'CrashReportingTester' "$report" ||
    fail "the backtrace does not name the crashing function:$(printf '\n'; cat "$report")"

printf 'frames 3\nlog\n' | timeout 60 "$bin" --headless --seed 3 --script - --data-dir "$data" \
    >"$data/next" 2>"$data/stderr" || fail "the next start failed"
grep -qF "[\"warning\",\"The previous run crashed; its report is kept in $report\"]" "$data/next" ||
    fail "the next start did not report the crash: $(cat "$data/next")"
[ -f "$report" ] || fail "the report is gone"

printf 'frames 3\nlog\n' | timeout 60 "$bin" --headless --seed 3 --script - --data-dir "$data" \
    >"$data/after" 2>"$data/stderr" || fail "the start after failed"
if grep -q 'previous run crashed' "$data/after"; then fail "the crash was reported twice"; fi
exit 0
