#!/bin/bash
# The text-screen toolkit on a real terminal (tmux): frames, German texts,
# colours, key codes, the notice of a too small window, and the terminal
# given back on every way out (normal end, fatal error, signals, crash).
#
# Usage: bash toolkit_terminal.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

DEMO="$(dirname "$1")/toolkit_demo"
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$DEMO" kvtoolkit

# start NAME WIDTH HEIGHT ARGS...: runs the demo in a fresh session (with the
# extra environment settings in DEMO_ENV, if any). The
# shell around it records the terminal modes before and after, and the exit
# status, then stays so that the pane can still be read.
start() {
  local name=$1 width=$2 height=$3
  shift 3
  local dir="$WORK/$name"
  mkdir -p "$dir"
  session_start "$name" "$width" "$height" "${DEMO_ENV:-} sh -c 'trap true INT; \
stty -g > $dir/before; \"$DEMO\" $*; echo \$? > $dir/status; stty -g > $dir/after; \
exec sleep 300'"
}

# colours_of NAME: the screen of NAME with its colour escapes.
colours_of() { T capture-pane -p -e -t "$1"; }

# wait_colour NAME TEXT FAULT: until the pane with its colour escapes shows
# TEXT; else the failure FAULT.
colours_have() { colours_of "$1" | grep -qF -- "$2"; }
wait_colour() {
  poll colours_have "$1" "$2" && return 0
  fail "$1: $3"
  return 1
}

# restored NAME EXPECTED-STATUS: the demo ended with that status and left
# the terminal as it found it.
restored() {
  local dir="$WORK/$1"
  wait_file "$dir/after" || return 1
  local status
  status=$(cat "$dir/status")
  [ "$status" = "$2" ] || fail "$1: Exit-Status $status statt $2"
  cmp -s "$dir/before" "$dir/after" || fail "$1: Terminal-Modi nicht wiederhergestellt"
  local flags
  flags=$(T display -p -t "$1" '#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}')
  [ "$flags" = "0 1 0" ] || fail "$1: Bildschirm/Cursor/Tastatur nicht zurueckgesetzt ($flags)"
}

# --- 0. no terminal, or an unknown one: a German message and exit code 1 ----
"$DEMO" < /dev/null > "$WORK/noterm.out" 2> "$WORK/noterm.err"
[ $? -eq 1 ] || fail "ohne Terminal: Exit-Status nicht 1"
grep -qF "Kelvaron braucht ein Terminal" "$WORK/noterm.err" || fail "ohne Terminal: Meldung fehlt"
DEMO_ENV="TERM=gibtsnicht" start unknown 80 25
wait_text unknown 'Das Terminal "gibtsnicht" kann nicht benutzt werden.'
restored unknown 1

# --- 1. window, menu and yes/no box ------------------------------------------
start demo 80 25
if wait_text demo "Kelvaron-Werkzeuge"; then
  S=$(screen_of demo)
  echo "$S" | grep -qE '^ {4}╔═+ Kelvaron-Werkzeuge ═+╗$' || fail "oberer Rahmen mit Titel fehlt"
  echo "$S" | grep -qE '^ {4}║ Fenster mit Rahmen und Titel +║$' || fail "Seitenrahmen fehlt"
  echo "$S" | grep -qE '^ {4}╚═{44}╝$' || fail "unterer Rahmen fehlt"
  echo "$S" | grep -qF "Grüße: äöü ß ÄÖÜ" || fail "Umlaute falsch"
  echo "$S" | grep -qF "Hintergrund der Werkzeug-Probe" || fail "Hintergrund fehlt"
  C=$(colours_of demo)
  # Selected item black on blue, hot-key letters bright white, frame bright.
  echo "$C" | grep -qF $'\e[30m\e[44m   Sichern    ' || fail "Hervorhebung schwarz auf blau fehlt"
  echo "$C" | grep -qF $'\e[97mL\e[37maden' || fail "Kurzwahlbuchstabe nicht hell"
  echo "$C" | grep -qF $'\e[97m╔' || fail "Rahmen nicht hellweiss"
  # The cursor stands at the start of the selected item (column 21, row 7).
  [ "$(T display -p -t demo '#{cursor_x},#{cursor_y}')" = "20,6" ] || fail "Cursor nicht am Menuepunkt"

  T send-keys -t demo Right
  wait_colour demo $'\e[30m\e[44m   Beenden    ' "Rechts bewegt die Hervorhebung nicht"
  T send-keys -t demo Enter
  wait_text demo "Wirklich beenden ?"
  S=$(screen_of demo)
  echo "$S" | grep -qE '╔═+Wirklich beenden \?═+╗' || fail "Frage nicht als Titel"
  echo "$S" | grep -qF "Gewaehlt: 3" || fail "Auswahl nicht angezeigt"
  C=$(colours_of demo)
  echo "$C" | grep -qF $'\e[30m\e[44m         Ja         ' || fail "Ja nicht hervorgehoben"
  echo "$C" | grep -qF $'\e[97mN\e[37mein' || fail "N nicht hell"
  T send-keys -t demo n
  wait_gone demo "Wirklich beenden ?"
  T send-keys -t demo Enter
  wait_text demo "Wirklich beenden ?"
  T send-keys -t demo J
  restored demo 0
  screen_of demo | grep -qF "╔" && fail "Rahmen nach dem Ende noch sichtbar"
fi

# --- 2. key codes --------------------------------------------------------------
start keys 80 25 keys "$WORK/keys.log"
if wait_text keys "Tastencodes"; then
  expected=""
  n=0
  send() {  # KEY EXPECTED-CODES: one key, then wait for its codes
    T send-keys -t keys "$1"
    expected="$expected$2"
    n=$((n + ${#2}))
    wait_file "$WORK/keys.log" "$n"
  }
  send Up "00 05 "
  send Down "00 18 "
  send Left "00 13 "
  send Right "00 04 "
  send PPage "00 12 "
  send NPage "00 03 "
  send Home "00 47 "
  send End "00 4F "
  send IC "00 52 "
  send DC "00 53 "
  send F1 "00 3B "
  send F10 "00 44 "
  send Enter "0D "
  send BSpace "08 "
  send Escape "1B "
  send M "4D "
  send H "48 "
  T send-keys -t keys -l "€"        # not in code page 437: ignored
  T send-keys -t keys S-F5           # a key without a PC code: ignored
  T send-keys -t keys -l $'\e[99~'   # an unknown escape sequence: ignored
  send ä "84 "
  send ß "E1 "
  send Ü "9A "
  got=$(cat "$WORK/keys.log")
  [ "$got" = "$expected" ] || fail "Tastencodes: '$got' statt '$expected'"
  screen_of keys | grep -qF "00 05 00 18 00 13 00 04" || fail "Tastencodes nicht angezeigt"
  T send-keys -t keys q
  restored keys 0
fi

# --- 3. a window that is too small, then large enough -------------------------
start small 60 20
if wait_text small "Fenster zu klein"; then
  screen_of small | grep -qF "80 x 25" || fail "Hinweis ohne Mindestgroesse"
  T resize-window -t small -x 80 -y 25
  wait_text small "Kelvaron-Werkzeuge"
  wait_gone small "Fenster zu klein"
  screen_of small | grep -qE '^ {4}╚═{44}╝$' || fail "nach Vergroesserung nicht neu gezeichnet"
  T resize-window -t small -x 70 -y 25
  wait_text small "Fenster zu klein"
  T resize-window -t small -x 100 -y 30
  wait_text small "Kelvaron-Werkzeuge"
  T send-keys -t small Enter
  wait_text small "Wirklich beenden ?"
  T send-keys -t small j
  restored small 0
fi

# --- 4. SIGTERM and SIGINT while waiting for a key: hook, restore, 128 + n ----
start term 80 25 hook "$WORK/term.hook"
if wait_text term "Kelvaron-Werkzeuge" && wait_file "$WORK/term.hook.pid"; then
  kill -TERM "$(cat "$WORK/term.hook.pid")"
  restored term 143
  grep -qx "Signal 15" "$WORK/term.hook" 2>/dev/null || fail "Abbruch-Haken nicht gerufen (SIGTERM)"
fi
start int 80 25 hook "$WORK/int.hook"
if wait_text int "Kelvaron-Werkzeuge"; then
  T send-keys -t int C-c
  restored int 130
  grep -qx "Signal 2" "$WORK/int.hook" 2>/dev/null || fail "Abbruch-Haken nicht gerufen (SIGINT)"
fi

# --- 5. SIGHUP: the terminal goes away -----------------------------------------
start hup 80 25 hook "$WORK/hup.hook"
if wait_text hup "Kelvaron-Werkzeuge" && wait_file "$WORK/hup.hook.pid"; then
  T kill-session -t hup
  wait_file "$WORK/hup.hook"
  grep -qx "Signal 1" "$WORK/hup.hook" 2>/dev/null || fail "Abbruch-Haken nicht gerufen (SIGHUP)"
fi

# --- 6. fatal error: the message stays readable on the restored terminal ------
start fatal 80 25 fatal
if wait_text fatal "Kelvaron-Werkzeuge"; then
  T send-keys -t fatal x
  restored fatal 3
  screen_of fatal | grep -qF -- "----- INTERNER FEHLER : kritischer Fehler" \
    || fail "Fehlermeldung nach dem Ende nicht lesbar"
fi

# --- 7. crash signal: reset sequence, termios, default action -----------------
start crash 80 25 crash
if wait_text crash "Kelvaron-Werkzeuge"; then
  T send-keys -t crash x
  restored crash 139
fi

# --- 8. a terminal with 8 colours, and one without UTF-8 -----------------------
DEMO_ENV="TERM=xterm" start eight 80 25
if wait_text eight "Kelvaron-Werkzeuge"; then
  C=$(colours_of eight)
  echo "$C" | grep -qF $'\e[30m\e[44m   Sichern    ' || fail "8 Farben: Hervorhebung fehlt"
  echo "$C" | grep -qF $'\e[1m\e[37m╔' || fail "8 Farben: heller Rahmen nicht fett"
  T send-keys -t eight Enter
  wait_text eight "Wirklich beenden ?"
  T send-keys -t eight j
  restored eight 0
fi
DEMO_ENV="LANG=C LC_ALL=C" start ascii 80 25
if wait_text ascii "Kelvaron-Werkzeuge"; then
  S=$(screen_of ascii)
  # Line drawing through the terminal's alternate character set.
  echo "$S" | grep -qE '^ {4}lq+ Kelvaron-Werkzeuge q+k$' || fail "ASCII: Rahmen fehlt"
  echo "$S" | grep -qF "Gruse: aou s AOU" || fail "ASCII: Ersatzbuchstaben fehlen"
  T send-keys -t ascii Enter
  wait_text ascii "Wirklich beenden ?"
  T send-keys -t ascii j
  restored ascii 0
fi

finish
