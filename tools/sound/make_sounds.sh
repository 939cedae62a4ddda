#!/usr/bin/env bash
# Rebuilds assets/sounds/*.ogg: compiles the synthesiser, renders the WAVs into a scratch folder
# and encodes them as OGG Vorbis with sox (a developer-time tool; the game build never needs it).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
quality="${QUALITY:-4}"
if ! command -v sox >/dev/null; then
  echo "make_sounds: sox is missing: apt-get install -y sox libsox-fmt-all" >&2
  exit 1
fi

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic "$root/tools/sound/synth.cpp" -o "$scratch/synth"
"$scratch/synth" "$scratch/wav"

mkdir -p "$root/assets/sounds"
for wav in "$scratch"/wav/*.wav; do
  name="$(basename "$wav" .wav)"
  out="$root/assets/sounds/$name.ogg"
  sox "$wav" -C "$quality" "$scratch/$name.ogg"
  # sox gives each stream a random serial number: keep the old file when it decodes the same.
  if [ ! -f "$out" ] || ! cmp -s <(sox "$out" -t raw - 2>/dev/null) <(sox "$scratch/$name.ogg" -t raw -); then
    cp "$scratch/$name.ogg" "$out"
  fi
  rms="$(sox "$out" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')"
  printf '%-12s %6s s  %6s bytes  rms %s\n' "$name" "$(soxi -D "$out")" "$(stat -c %s "$out")" "$rms"
done
