# The update library's network calls, sourced by scripts/bench after it built the tools in $tools:
# korvel-feed publishes a 64 MB version 2 to a site that nginx serves on a free loopback port; then,
# on the same machine in one run, the check beside a bare WinHTTP GET of the same feed (median of 20
# each: the cost of verification), the download through KorvelDownloadUpdate beside a bare WinHTTP
# read loop into a file and beside curl (median of 3 each), the download's peak working set for 64
# and 8 MB, KorvelDeliverUpdate beside CopyFile with a flush, and the SHA-256 of the file by BCrypt
# that both include (median of 3 each).
native=$PWD/build/bench-native
net=$build/bench-net
cmake --preset native -B "$native" >/dev/null
cmake --build "$native" --target korvel-feed >/dev/null
feed_tool=$native/FeedTool/korvel-feed
rm -rf "$net"
mkdir -p "$net/app" "$net/nginx/logs"

# The published file: version 2 of the benchmark program made SIZE MB long.
publish() { # SIZE-MB SITE
  mkdir -p "$2"
  local program=$(stat -c %s "$tools/net_bench_v2.exe")
  { cat "$tools/net_bench_v2.exe"; head -c $((($1 << 20) - program)) /dev/zero; } >"$net/v2-$1.exe"
  "$feed_tool" publish --key "$net/team.key" --channel stable --out "$2" "$net/v2-$1.exe" >/dev/null
}
key=$("$feed_tool" new-key "$net/team.key" 2>/dev/null)
echo "$key" >"$net/public.key"
publish 64 "$net/site"
publish 8 "$net/site8"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$net/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
pid $net/nginx/nginx.pid;
error_log $net/nginx/logs/error.log;
events { worker_connections 64; }
http {
    types { application/octet-stream exe; text/plain feed; }
    access_log off;
    sendfile on;
    server { listen 127.0.0.1:$port; root $net; }
}
CONF
nginx -p "$net/nginx" -c "$net/nginx/nginx.conf" -e "$net/nginx/logs/error.log" &
nginx_pid=$!
trap 'kill $nginx_pid 2>/dev/null || true' EXIT
sleep 0.5
base=http://127.0.0.1:$port
file=$base/site/Korvel8-8.2.0.0.exe
cp "$tools/net_bench_v1.exe" "$net/app/Korvel8.Exe"

bench() { tests/wine/run "$build/wine" "$net/app/Korvel8.Exe" "$@" 2>>"$net/wine.log" | tr -d '\r'; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fresh() { rm -f "$net/app/Korvel8.Exe.new" "$net/app/"Korvel8-*.download* "$net/loop.bin" "$net/curl.bin"; }

echo "Measuring the network calls under Wine..." >&2
bench check "$base/site/stable.feed" "$key" 2 >/dev/null   # the first call loads Wine's TLS and crypto
check=$(bench check "$base/site/stable.feed" "$key" 20 | median)
get=$(bench get "$base/site/stable.feed" 20 | median)
library=() loop=() curl_ms=() deliver=() copy=()
for ((i = 1; i <= 3; i++)); do
  fresh
  mapfile -t out < <(bench download "$base/site/stable.feed" "$key")
  library+=("${out[0]}") peak64=${out[1]}
  loop+=("$(bench loop "$file" "$(windows_path "$net")\\loop.bin")")
  start=$(date +%s%N)
  curl -s -o "$net/curl.bin" "$file"
  curl_ms+=("$(( ($(date +%s%N) - start) / 1000000 ))")
done
fresh
mapfile -t out < <(bench download "$base/site8/stable.feed" "$key")
peak8=${out[1]}
sha=$(sha256sum "$net/v2-64.exe" | cut -c1-64)
hash=()
for ((i = 1; i <= 3; i++)); do
  deliver+=("$(bench deliver "$(windows_path "$net")\\v2-64.exe" "$sha")")
  copy+=("$(bench copy "$(windows_path "$net")\\v2-64.exe" "$(windows_path "$net")\\copy.bin")")
  hash+=("$(bench hash "$(windows_path "$net")\\v2-64.exe")")
done
kill $nginx_pid; wait $nginx_pid 2>/dev/null || true; trap - EXIT

library_ms=$(printf '%s\n' "${library[@]}" | median)
loop_ms=$(printf '%s\n' "${loop[@]}" | median)
curl_median=$(printf '%s\n' "${curl_ms[@]}" | median)
deliver_ms=$(printf '%s\n' "${deliver[@]}" | median)
copy_ms=$(printf '%s\n' "${copy[@]}" | median)
hash_ms=$(printf '%s\n' "${hash[@]}" | median)
rate() { awk -v ms="$1" 'BEGIN { printf "%.0f MB/s", 64 * 1000 / ms }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f %%", 100 * b / a }'; }
echo "The update library against nginx on 127.0.0.1, under $(wine --version) (medians)"
echo
echo "| Measure | Result |"
echo "|---|---|"
echo "| Check for an update (fetch, verify, compare), 20 runs | $check ms |"
echo "| Bare WinHTTP GET of the same feed, 20 runs | $get ms |"
echo "| The check's own cost (goal: within 10 ms) | $(awk -v a="$check" -v b="$get" 'BEGIN { printf "%.1f", a - b }') ms |"
echo "| 64 MB through KorvelDownloadUpdate (download, hash, checks, rename), 3 runs | $library_ms ms, $(rate "$library_ms") |"
echo "| 64 MB through a bare WinHTTP read loop into a file | $loop_ms ms, $(rate "$loop_ms") |"
echo "| 64 MB through curl (native) | $curl_median ms, $(rate "$curl_median") |"
echo "| KorvelDownloadUpdate's throughput against the bare loop (goal: 70 % or more) | $(ratio "$library_ms" "$loop_ms") |"
echo "| KorvelDownloadUpdate's throughput against curl | $(ratio "$library_ms" "$curl_median") |"
echo "| Peak working set of the downloading process: 8 MB file, 64 MB file | $peak8 KB, $peak64 KB |"
echo "| KorvelDeliverUpdate of the 64 MB file (copy, flush, hash, rename), 3 runs | $deliver_ms ms |"
echo "| CopyFile of the same file and a flush | $copy_ms ms |"
echo "| Reading the 64 MB file and its SHA-256 by the system's BCrypt (part of both the download and the delivery) | $hash_ms ms, $(rate "$hash_ms") |"
