#!/usr/bin/env bash
# Runs inside the clean root file system (see scripts/clean-room.sh): a bare
# Debian 12 with Debian's nodejs and npm and nothing else.
set -euo pipefail

say() { echo "clean-room: $*"; }
cd /clean-room

say "inside: Debian $(cat /etc/debian_version), node $(node --version), npm $(npm --version), $(ldd --version | head -1)"
if ldconfig -p | grep -Ei 'fftw|ebur128|soxr|rubberband|sndfile|qm-dsp'; then
  say "the root file system has audio libraries; it must not" >&2
  exit 1
fi
for tool in cmake c++ g++ pkg-config; do
  if command -v "$tool" >/dev/null; then say "the root file system has $tool; it must not" >&2; exit 1; fi
done

offline=(--offline --no-audit --no-fund --cache /clean-room/npm-cache)

mkdir app && cd app
npm init -y >/dev/null
start=$(date +%s%N)
npm install "${offline[@]}" /clean-room/segue.tgz
say "npm install took $(( ($(date +%s%N) - start) / 1000000 )) ms"
cp /clean-room/check.cjs /clean-room/check.mjs .
node check.cjs
node check.mjs
bin=node_modules/.bin/segue
"$bin" generate -o out.wav --bpm 124 --seconds 40 --rate 22050 --seed 1 >/dev/null
"$bin" generate -o in.wav --bpm 128 --key "C major" --seconds 40 --rate 22050 --seed 2 >/dev/null
"$bin" render out.wav in.wav -o mix.wav --beat-lengths 16 | sed -n '1p;/^Strategy/p' | sed 's/^/clean-room: segue render: /'
test -s mix.wav

cd /clean-room
mkdir fallback && cd fallback
npm init -y >/dev/null
if npm install "${offline[@]}" /clean-room/segue-no-prebuild.tgz >../fallback.log 2>&1; then
  say "installing without prebuilds/ succeeded here; it must fail with the install step's message" >&2
  exit 1
fi
say "without the prebuilt binary, npm install fails as it should, saying:"
cat ../fallback.log
# The Debian family is recognised: its command names the build tools first,
# then each library's development package.
grep -Eq 'sudo apt-get install cmake g\+\+ pkg-config libfftw3-dev( [a-z0-9.+-]+-dev)+$' ../fallback.log
