#!/bin/bash
# Requests per second of our HTTP interface against nginx serving the same docroot, both
# on 127.0.0.1 with keep-alive off. Builds nothing.
#
#   benchmarks/http/http_vs_nginx.sh [BUILD_DIR]   (default: build)
#
# BUILD_DIR must hold benchmarks/http_bench_server and bin/docroot; a Release build gives
# the figures worth comparing. DURATION, THREADS and CONNECTIONS change the wrk run
# (defaults 10s, 4, 64).
set -euo pipefail

build=${1:-build}
duration=${DURATION:-10s}
threads=${THREADS:-4}
connections=${CONNECTIONS:-64}

server_bin=$build/benchmarks/http_bench_server
docroot=$build/bin/docroot
for need in "$server_bin" "$docroot/index.html"; do
  if [[ ! -e $need ]]; then
    echo "missing $need: build first (cmake --build $build)" >&2
    exit 1
  fi
done
# nginx, wrk and ss (iproute2) are this script's alone: neither the programs nor the tests
# install them.
"$(dirname "$0")/../../scripts/deps.sh" bench-tools
for tool in nginx wrk ss; do
  if ! command -v "$tool" >/dev/null && [[ ! -x /usr/sbin/$tool ]]; then
    echo "$tool not found: apt-get install $tool" >&2
    exit 1
  fi
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
docroot=$(cd "$docroot" && pwd)

# A loopback port nobody listens on, picked at random from 20000-60999 and checked with
# ss; it is bound a moment later, so a start that loses the race says so below.
free_port() {
  local port
  for _ in $(seq 50); do
    port=$((20000 + RANDOM % 41000))
    if ! ss -Htln "sport = :$port" | grep -q .; then
      echo "$port"
      return 0
    fi
  done
  echo "no free port found" >&2
  return 1
}

tmp=$(mktemp -d)
nginx_pid=""
ours_pid=""
cleanup() {
  if [[ -n $ours_pid ]]; then
    kill -TERM "$ours_pid" 2>/dev/null || true
    wait "$ours_pid" 2>/dev/null || true
  fi
  if [[ -n $nginx_pid ]]; then
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

nginx_port=$(free_port)
ours_port=$(free_port)
while [[ $ours_port == "$nginx_port" ]]; do ours_port=$(free_port); done

mkdir -p "$tmp/nginx/logs" "$tmp/nginx/temp"
cat >"$tmp/nginx/nginx.conf" <<CONF
daemon off;
master_process on;
worker_processes auto;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events {
  worker_connections 1024;
}
http {
  access_log off;
  keepalive_timeout 0;
  default_type text/html;
  client_body_temp_path $tmp/nginx/temp/body;
  proxy_temp_path $tmp/nginx/temp/proxy;
  fastcgi_temp_path $tmp/nginx/temp/fastcgi;
  uwsgi_temp_path $tmp/nginx/temp/uwsgi;
  scgi_temp_path $tmp/nginx/temp/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $docroot;
    index index.html;
  }
}
CONF

"$nginx_bin" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" -e "$tmp/nginx/logs/error.log" \
  2>"$tmp/nginx/logs/stderr.log" &
nginx_pid=$!
"$server_bin" "$ours_port" "$docroot" 2>"$tmp/ours.log" &
ours_pid=$!

# Whether 127.0.0.1:port answers a GET of index.html with status 200.
answers() {
  (
    exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
    printf 'GET /index.html HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
    IFS= read -r -t 2 line <&3 || exit 1
    [[ $line == "HTTP/1."?" 200"* ]]
  ) 2>/dev/null
}

# Both answer, or give up after 10 s.
wait_for() {
  local port=$1 pid=$2 name=$3
  for _ in $(seq 100); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$name exited early" >&2
      cat "$tmp/ours.log" "$tmp/nginx/logs/"*.log >&2 2>/dev/null || true
      exit 1
    fi
    if answers "$port"; then
      return 0
    fi
    sleep 0.1
  done
  echo "$name does not answer on 127.0.0.1:$port" >&2
  exit 1
}
wait_for "$nginx_port" "$nginx_pid" nginx
wait_for "$ours_port" "$ours_pid" http_bench_server

# Requests per second of one wrk run; socket errors and non-2xx replies are shown.
rate() {
  local name=$1 url=$2 out
  out=$(wrk -d "$duration" -t "$threads" -c "$connections" --timeout 5s \
    -H "Connection: close" "$url")
  echo "--- $name: $url" >&2
  grep -E "Requests/sec|Socket errors|Non-2xx|requests in" <<<"$out" >&2 || true
  awk '/^Requests\/sec:/ {print $2}' <<<"$out"
}

echo "wrk -d $duration -t $threads -c $connections, Connection: close; $(nproc) cores" >&2
nginx_static=$(rate "nginx static" "http://127.0.0.1:$nginx_port/index.html")
ours_static=$(rate "ours static" "http://127.0.0.1:$ours_port/index.html")
ours_getpar=$(rate "ours GETPAR" "http://127.0.0.1:$ours_port/cmd?GETPAR")

echo
printf '%-24s %12s\n' "run" "requests/s"
printf '%-24s %12.0f\n' "nginx static index.html" "$nginx_static"
printf '%-24s %12.0f\n' "ours static index.html" "$ours_static"
printf '%-24s %12.0f\n' "ours GETPAR" "$ours_getpar"
awk -v s="$ours_static" -v g="$ours_getpar" -v n="$nginx_static" 'BEGIN {
  printf "ours static / nginx static: %.2f\n", s / n
  printf "ours GETPAR / nginx static: %.2f\n", g / n
}'
