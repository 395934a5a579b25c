#!/bin/bash
# Extended keys and characters the terminal's locale cannot give: in the
# main menu, function keys, Del, Home, End and Ins run no item; a character
# typed under a locale without UTF-8 that code page 437 cannot hold is
# refused and the key after it is taken.
#
# Usage: bash keys_extended_locale.sh <path-to-kelvaron> <source-dir>
# Exit 0: passed, 1: failed, 77: skipped (no tmux).
set -u

BIN=$(realpath "$1")
SRC=$2
DEMO="$(dirname "$BIN")/toolkit_demo"
. "$(dirname "$0")/lib/tmux.sh"
setup_tmux_test "$BIN" kvextkeys

# --- 1. the main menu ignores the keys it does not use ---------------------------
cp -r "$SRC/example" "$WORK/example"
cp "$WORK/example/KelvaSTD.CFG" "$WORK/cfg.before"
run_in_terminal "sh -c 'cd \"$WORK/example\" && \
\"$BIN\"; echo \$? > \"$WORK/status\"; exec sleep 300'"
wait_text "HauptMenue" || exit 1
BEFORE=$(screen_of)
# Del has the scan code of "S" (Speichern), F10 that of "D" (Dateiname), F8
# that of "B" (Beenden), End that of "O", Home "G", Ins "R".
# Alt+S and Alt+D come as Esc and a letter: neither Esc (which would carry
# out the highlighted item) nor the letter counts.
for k in DC F10 F8 F1 End Home IC F12 M-s M-d; do
  keys "$k"
done
keys Right  # a key the menu uses: the selection moves to "Lernen"
wait_match '║Editieren +.*Lernen' || exit 1
sleep 0.3
S=$(screen_of)
echo "$S" | grep -qF "DateiNamen aendern" && fail "F10 hat 'Dateiname' gestartet"
echo "$S" | grep -qF "verlassen" && fail "F8 hat 'Beenden' gestartet"
echo "$S" | grep -qF "Sichern" && fail "Entf hat 'Speichern' gestartet"
[ "$(echo "$S" | sed -n 3,4p)" = "$(echo "$BEFORE" | sed -n 3,4p)" ] \
  || fail "Hauptmenue veraendert: $(echo "$S" | sed -n 3,4p)"
cmp -s "$WORK/cfg.before" "$WORK/example/KelvaSTD.CFG" || fail "CFG-Datei veraendert"
keys B
wait_text "Kelvaron verlassen ?" || exit 1
keys J
wait_end && expect_status 0
stop_terminal

# --- 2. a locale without UTF-8: refused characters keep the next key -----------
if [ -x "$DEMO" ]; then
  session_start keys 80 25 "LANG=C LC_ALL=C \"$DEMO\" keys \"$WORK/keys.log\""
  if poll screen_has keys F "Tastencodes"; then
    # The terminal sends UTF-8; in the C locale these are bytes the locale
    # cannot read. Each is refused; the letter right after it is taken.
    T send-keys -t keys -l "äx"
    T send-keys -t keys -l "€y"
    T send-keys -t keys -l "Üz"
    # Alt+D: the extended key 00h 20h, as on the PC.
    T send-keys -t keys M-d
    wait_file "$WORK/keys.log" 15
    got=$(cat "$WORK/keys.log")
    [ "$got" = "78 79 7A 00 20 " ] || fail "C-Locale: Tastencodes '$got' statt '78 79 7A 00 20 '"
    T send-keys -t keys q
  else
    fail "toolkit_demo zeigt keine Tastencodes"
  fi
else
  fail "toolkit_demo nicht gebaut"
fi
finish
