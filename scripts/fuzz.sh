#!/usr/bin/env bash
# Builds the fuzz target of the sign-in endpoint's request rules with clang's
# libFuzzer and sanitizers (outside the g++ build) and runs it for a fixed
# budget. Usage: fuzz.sh [extra libFuzzer options]
# ZV_FUZZ_RUNS and ZV_FUZZ_SECONDS set the budget (defaults 200000 and 60).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/corpus" "$out/seeds"

clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  -Isrc tests/fuzz/auth_request_fuzz.cpp src/services/auth_request.cpp src/base/utf.cpp \
  -o "$out/auth_request_fuzz"

# A few well-formed requests to start from (the first byte steers the peer).
state=0123456789abcdef0123456789abcdef
body="state=$state&access_token=a%5Fb+c"
printf '\x05POST /zv-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s' \
  "${#body}" "$body" >"$out/seeds/accepted"
printf '\x3fPOST /zv-auth HTTP/1.1\r\ncontent-length: +100000\r\n\r\n%s&pad=' "$body" \
  >"$out/seeds/long"
printf '\x41POST /zv-auth HTTP/1.1\nX: y\n' >"$out/seeds/bare-line-feeds"

cd "$out"
./auth_request_fuzz -runs="${ZV_FUZZ_RUNS:-200000}" -max_total_time="${ZV_FUZZ_SECONDS:-60}" \
  -max_len=8192 -print_final_stats=1 "$@" corpus seeds 2>&1 | tail -n 25
exit "${PIPESTATUS[0]}"
