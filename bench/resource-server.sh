#!/bin/sh
# wrk against the resource server and against nginx serving the same folder on
# loopback, for a small file and a 50 MB file.
#   bench/resource-server.sh [build dir] [seconds per run]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
seconds=${2:-5}
serve=$("$here/native/compile.sh" "$build" serve_folder)

work=$(mktemp -d)
cleanup() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  sleep 0.2
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/site" "$work/nginx"
head -c 2048 /dev/urandom > "$work/site/small.js"
head -c 50000000 /dev/urandom > "$work/site/large.bin"
# nginx's workers run as another user when started by root.
chmod 755 "$work" "$work/site"
chmod 644 "$work/site/small.js" "$work/site/large.bin"

# The resource server, on the port it picks.
"$serve" "$work/site" > "$work/serve.log" 2>&1 &
server_pid=$!
for _ in $(seq 100); do grep -q "resource server:" "$work/serve.log" && break; sleep 0.05; done
ours=$(sed -n 's/^resource server: http:\/\/localhost:\([0-9]*\)$/\1/p' "$work/serve.log")

# nginx on a free port of its own, the folder as its root.
theirs=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat > "$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  types { text/javascript js; application/octet-stream bin; }
  server { listen 127.0.0.1:$theirs; root $work/site; }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx.conf" -g 'daemon on;'
for _ in $(seq 100); do [ -f "$work/nginx.pid" ] && break; sleep 0.05; done

# Requests per second and MB/s (10^6 bytes) of one wrk run.
measure() {
  wrk -t "$2" -c "$3" -d "${seconds}s" "$1" | awk '
    /Requests\/sec:/ { rps = $2 }
    /Transfer\/sec:/ { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+/, "", v)
                       f = (u == "GB") ? 1073741824 : (u == "MB") ? 1048576 : (u == "KB") ? 1024 : 1
                       mbs = v * f / 1000000 }
    END { printf "%.0f %.1f\n", rps, mbs }'
}

printf '%-22s %14s %10s %14s %10s %10s %10s\n' file "ours req/s" "ours MB/s" "nginx req/s" "nginx MB/s" "req ratio" "MB ratio"
for row in "small.js 4 32" "large.bin 2 4"; do
  set -- $row
  for port in "$ours" "$theirs"; do
    size=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "http://127.0.0.1:$port/$1")
    [ "$size" = "200 $(stat -c %s "$work/site/$1")" ] || { echo "port $port answers $1 with $size" >&2; exit 1; }
  done
  a=$(measure "http://127.0.0.1:$ours/$1" "$2" "$3")
  b=$(measure "http://127.0.0.1:$theirs/$1" "$2" "$3")
  echo "$1 $a $b" | awk '{ printf "%-22s %14s %10s %14s %10s %10.2f %10.2f\n", $1 " (" ($1 == "small.js" ? "2 KB" : "50 MB") ")", $2, $3, $4, $5, $2 / $4, $3 / $5 }'
done
