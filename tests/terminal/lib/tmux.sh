# Shared plumbing of the tests that drive a program in a real terminal: a
# private tmux server, sessions of a fixed size with a known terminal type
# and a UTF-8 locale, waiting for texts on the screen, typing, waiting for
# the program to end, and the test's result.
#
# Sourced by the scripts beside this folder (after `set -u`):
#   . "$(dirname "$0")/lib/tmux.sh"
# Unless named otherwise, the helpers look at and type into the session
# "run". Waits poll POLL_TRIES times, POLL_SLEEP seconds apart (10 s); a
# script may change both, or set them for a single call.

FAILED=0
POLL_TRIES=100
POLL_SLEEP=0.1

# fail MESSAGE: reports a failed check; the test goes on and ends as failed.
fail() {
  echo "FEHLER: $*"
  FAILED=1
}

# finish: ends the test: exit code 1 if a check failed, else "OK" and 0.
finish() {
  if [ "$FAILED" -ne 0 ]; then
    exit 1
  fi
  echo "OK"
  exit 0
}

# start_work: WORK becomes a fresh temporary folder; it is removed when the
# test ends (made writable first), and the private tmux server, if any, is
# ended with it.
start_work() {
  WORK=$(mktemp -d)
  trap cleanup EXIT
}

# need_strace_inject: ends the test as skipped (77) unless strace is here
# and may trace with fault injection; then lets a sanitizer build run under
# it (its leak check cannot run under ptrace).
need_strace_inject() {
  if ! command -v strace >/dev/null 2>&1; then
    echo "SKIP: strace fehlt (Debian-Paket strace)"
    exit 77
  fi
  if ! strace -f -o /dev/null -e inject=getppid:retval=1 true 2>/dev/null; then
    echo "SKIP: strace darf hier nicht verfolgen (ptrace) oder kennt kein inject"
    exit 77
  fi
  export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
}

# cleanup: what start_work arranges for the end of the test.
cleanup() {
  if [ -n "${SOCKET:-}" ]; then
    stop_terminal
  fi
  chmod -R u+w "$WORK" 2>/dev/null
  rm -rf "$WORK"
}

# setup_tmux_test PROGRAM NAME: the common start of a terminal test: skipped
# (exit 77) without tmux, failed (exit 1) when PROGRAM is not built; then a
# WORK folder (start_work), a private tmux server named NAME plus the
# process id, and a UTF-8 locale for the test itself.
setup_tmux_test() {
  if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux fehlt"
    exit 77
  fi
  if [ ! -x "$1" ]; then
    echo "FEHLER: $1 nicht gebaut"
    exit 1
  fi
  start_work
  SOCKET="$2$$"
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
}

# T ARGS...: a tmux command to the test's private server.
T() { tmux -L "$SOCKET" -f /dev/null "$@"; }

# stop_terminal: ends the private server with all its sessions.
stop_terminal() { T kill-server >/dev/null 2>&1; }

# session_start NAME WIDTH HEIGHT COMMAND: a detached session NAME of WIDTH x
# HEIGHT cells that runs the shell command COMMAND with TERM=xterm-256color
# and a UTF-8 locale; COMMAND may begin with further VAR=value settings,
# which win over these.
# A server that dies while it starts (seen now and then on a loaded machine,
# "server exited unexpectedly") is started again, three times at most.
session_start() {
  local try
  for try in 1 2 3; do
    T new-session -d -s "$1" -x "$2" -y "$3" \
      "env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 $4" && return 0
    sleep 0.5
  done
  return 1
}

# run_in_terminal COMMAND: COMMAND in the session "run" of 80 x 25 cells.
run_in_terminal() { session_start run 80 25 "$1"; }

# screen_of [SESSION]: the text the screen of SESSION shows now.
screen_of() { T capture-pane -p -t "${1:-run}"; }

# keys KEY...: presses the keys (tmux key names) in the session "run".
keys() { T send-keys -t run "$@"; }

# typed TEXT: types TEXT literally in the session "run".
typed() { T send-keys -t run -l "$1"; }

# poll COMMAND...: runs COMMAND until it succeeds, POLL_TRIES times at most;
# true if it did.
poll() {
  local _
  for _ in $(seq 1 "$POLL_TRIES"); do
    "$@" && return 0
    sleep "$POLL_SLEEP"
  done
  return 1
}

# screen_has SESSION F|E PATTERN: the screen of SESSION holds PATTERN now, a
# fixed text (F) or an extended regular expression (E).
screen_has() { screen_of "$1" | grep -q"$2" -- "$3"; }

# screen_lacks SESSION F|E PATTERN: the screen of SESSION does not hold it.
screen_lacks() { ! screen_has "$@"; }

# await CHECK F|E FAULT [SESSION] PATTERN: until CHECK (screen_has or
# screen_lacks) holds for PATTERN on SESSION (default "run"); else a failure
# "'PATTERN' FAULT" (led by "SESSION: " when one was named), the screen shown.
await() {
  local check=$1 how=$2 fault=$3 session=run label=""
  shift 3
  if [ $# -gt 1 ]; then
    session=$1
    label="$1: "
    shift
  fi
  poll "$check" "$session" "$how" "$1" && return 0
  fail "$label'$1' $fault"
  screen_of "$session"
  return 1
}

# wait_text [SESSION] TEXT: until the screen shows TEXT.
wait_text() { await screen_has F "erscheint nicht" "$@"; }

# wait_match [SESSION] REGEX: until the screen matches the extended regular
# expression REGEX.
wait_match() { await screen_has E "erscheint nicht" "$@"; }

# wait_gone [SESSION] TEXT: until the screen no longer shows TEXT.
wait_gone() { await screen_lacks F "verschwindet nicht" "$@"; }

# file_has FILE MIN-SIZE: FILE is a file of at least MIN-SIZE bytes now.
file_has() {
  [ -f "$1" ] && [ "$(wc -c < "$1")" -ge "$2" ]
}

# wait_file FILE [MIN-SIZE]: until FILE has at least MIN-SIZE bytes (default
# 1; 0: until it exists); else a failure.
wait_file() {
  poll file_has "$1" "${2:-1}" && return 0
  fail "Datei $1 bleibt aus"
  return 1
}

# all_written FILE...: every FILE exists and is not empty.
all_written() {
  local f
  for f in "$@"; do
    [ -s "$f" ] || return 1
  done
}

# wait_end [FILE...]: until the shell around the program has written the
# FILEs (default: $WORK/status, its exit code), i.e. the program has ended;
# else a failure "Programm endet nicht", the screen of "run" shown.
wait_end() {
  [ $# -gt 0 ] || set -- "$WORK/status"
  poll all_written "$@" && return 0
  fail "Programm endet nicht"
  screen_of
  return 1
}

# expect_status CODE [WHAT]: the program's exit code in $WORK/status is CODE;
# else a failure (led by "WHAT: ").
expect_status() {
  local got
  got=$(cat "$WORK/status" 2>/dev/null)
  [ "$got" = "$1" ] || fail "${2:+$2: }Exit-Status $got statt $1"
}

# program_pid: the process id of the program: the only child of the shell
# whose id stands in $WORK/shpid.
program_pid() {
  poll test -s "$WORK/shpid"
  ps -o pid= --ppid "$(cat "$WORK/shpid")" | tr -d ' ' | head -1
}

# set_number ITEM-LABEL VALUE: in an open menu, Down to the next item, open
# its input window (titled ITEM-LABEL), replace the number by VALUE and wait
# until the window has closed.
set_number() {
  keys Down Enter
  wait_match "═$1[═╗]" || return 1
  keys BSpace BSpace BSpace BSpace BSpace
  typed "$2"
  keys Enter
  poll screen_lacks run E "═$1[═╗]" && return 0
  fail "Fenster '$1' schliesst nicht"
}
