# Shared by the tests that run the real program under their own X server.
# Source it, then call xvfb_test_args "$@".
#   xvfb_test_args PROGRAM CLOSE_HELPER ARTIFACT_DIR
#                           sets prog, closer and artifacts (created), and
#                           work (a new temporary folder).
#   fail MESSAGE            prints the message, the program's output and the
#                           settings file ($ini, where set), and exits 1.
#   start_xvfb FIRST LAST   starts Xvfb on a free display in FIRST..LAST,
#                           exports DISPLAY; xvfb_pid holds its process.
#   start_program [PROG]    starts PROG (default $prog) on that display with
#                           its settings under $work/config, waits for its
#                           window (wid) and gives it the keyboard; prog_pid
#                           holds its process.
#   close_program [CLOSER]  closes the window as its close box does, with the
#                           CLOSER helper (default $closer); fails unless the
#                           program ends with status 0 within 10 s.
#   cleanup                 stops the program (prog_pid) and Xvfb, removes
#                           the work folder; installed as the EXIT trap.
xvfb_pid=""
prog_pid=""
work=""
ini=""

xvfb_test_args() {
  prog=$1
  closer=$2
  artifacts=$3
  mkdir -p "$artifacts"
  work=$(mktemp -d)
}

fail() {
  echo "FAIL: $*" >&2
  [[ -n "$work" && -s "$work/prog.log" ]] && sed 's/^/  program: /' "$work/prog.log" >&2
  [[ -n "$ini" && -f "$ini" ]] && sed 's/^/  ini: /' "$ini" >&2
  exit 1
}

cleanup() {
  [[ -n "$prog_pid" ]] && kill "$prog_pid" 2>/dev/null
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  [[ -n "$work" ]] && rm -rf "$work"
}
trap cleanup EXIT

start_xvfb() {
  local n display=""
  # A display number nobody uses; Xvfb refuses one that is taken, so try on.
  for n in $(seq "$1" "$2"); do
    [[ -e /tmp/.X${n}-lock || -e /tmp/.X11-unix/X${n} ]] && continue
    Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
      [[ -S /tmp/.X11-unix/X${n} ]] && break
      kill -0 "$xvfb_pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xvfb_pid" 2>/dev/null && [[ -S /tmp/.X11-unix/X${n} ]]; then
      display=":$n"
      break
    fi
    xvfb_pid=""
  done
  [[ -n "$display" ]] || fail "no free X display"
  export DISPLAY=$display
}

start_program() {
  mkdir -p "$work/config" "$work/runtime"
  chmod 700 "$work/runtime"
  XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime" \
    QT_QPA_PLATFORM=xcb \
    "${1:-$prog}" >"$work/prog.log" 2>&1 &
  prog_pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Sonarello$' 2>/dev/null | head -n 1)
  [[ -n "$wid" ]] || fail "no window titled Sonarello appeared"
  xdotool windowfocus --sync "$wid" || fail "could not focus the window"
  sleep 1  # the window takes the activation and focuses the host box
}

close_program() {
  "${1:-$closer}" "$wid" || fail "could not ask the window to close"
  for _ in $(seq 100); do
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$prog_pid" 2>/dev/null && fail "the program did not end within 10 s of the close"
  wait "$prog_pid"
  local status=$?
  prog_pid=""
  [[ $status -eq 0 ]] || fail "exit status $status"
}
