# Sourced: start and stop a private X server (Xvfb) with openbox on it.
zv_start_xvfb() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  ZV_XVFB_PID=$!
  for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$n" ] && break
    sleep 0.1
  done
  [ -e "/tmp/.X11-unix/X$n" ] || { echo "Xvfb did not start" >&2; return 1; }
  export DISPLAY=":$n"
  openbox >/dev/null 2>&1 &
  ZV_OPENBOX_PID=$!
  sleep 0.5
}

zv_stop_xvfb() {
  [ -n "${ZV_OPENBOX_PID:-}" ] && kill "$ZV_OPENBOX_PID" 2>/dev/null
  [ -n "${ZV_XVFB_PID:-}" ] && kill "$ZV_XVFB_PID" 2>/dev/null
  return 0
}
