# Shared by scripts/run and scripts/test.

# configure_and_build DIR [CMAKE ARGS…]: configures the build tree once, then builds it
# (QV_JOBS jobs at once, all cores by default).
configure_and_build() {
  local dir=$1; shift
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S . -B "$dir" -G Ninja "$@" >/dev/null || return 1
  else
    cmake -S . -B "$dir" "$@" >/dev/null || return 1
  fi
  cmake --build "$dir" -j "${QV_JOBS:-$(nproc)}" || return 1
}

# start_xvfb: gives this shell a display (a fresh Xvfb with a window manager) unless one is set.
QV_XVFB_PID=
QV_WM_PID=
start_xvfb() {
  [ -n "${DISPLAY:-}" ] && return 0
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    QV_XVFB_PID=$!
    local i
    for i in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$QV_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      openbox >/dev/null 2>&1 &
      QV_WM_PID=$!
      return 0
    fi
  done
  echo "could not start Xvfb" >&2
  return 1
}

stop_xvfb() {
  [ -n "$QV_WM_PID" ] && kill "$QV_WM_PID" 2>/dev/null
  [ -n "$QV_XVFB_PID" ] && kill "$QV_XVFB_PID" 2>/dev/null
  QV_WM_PID= QV_XVFB_PID=
  return 0
}
