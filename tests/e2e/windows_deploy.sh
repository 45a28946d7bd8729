#!/usr/bin/env bash
# The setup as administrators' scripts and deployment tools drive it, under
# Wine: the quiet removal ends only once its copy holds the run lock, so a
# removal followed at once by an install always ends installed; every run
# can keep a log, and a log that cannot be written stops the run first.
#   windows_deploy.sh SETUP.exe RUN_COMMAND_LINE.exe HOLD_RUN_LOCK.exe HOLD_FILE.exe RAISE_EVENTS.exe
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
open_e2e --facts --c-dir e2e-deploy -- "$@"
setup=$1 runner=$2 hold_lock=$3 hold_file=$4 raise_events=$5
holders=()
at_exit 'for pid in "${holders[@]}"; do kill "$pid" 2>/dev/null; done'
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vontrel Prova'
users=$(prefix)/drive_c/users/$(id -un)
start_menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vontrel Prova.lnk"
default_unix="$users/AppData/Local/Vontrel Prova"
"$wine_run" reg delete "$key" /f >/dev/null 2>&1
rm -rf "$start_menu" "$default_unix"

# The lines of a log written by process PID, their text alone.
lines_of() {  # lines_of LOG PID
  tr -d '\r' <"$1" | sed -n "s/^[0-9-]* [0-9:.]* \[$2\] //p"
}
# The line number of the first line of process PID whose text starts with TEXT.
line_no() {  # line_no LOG PID TEXT
  tr -d '\r' <"$1" | grep -n -m1 -F "[$2] $3" | cut -d: -f1
}
installed() {
  [ -f "$default_unix/vontrel.exe" ] && [ -f "$default_unix/uninstall.exe" ] && [ -f "$start_menu" ] &&
    "$wine_run" reg query "$key" /v DisplayVersion >/dev/null 2>&1
}

step "the quiet removal waits for its copy to hold the run lock"
run_setup "$setup" --silent --no-desktop
expect_eq "$status" 0 "installed into the default folder"
"$wine_run" "$hold_lock" "$root\\release" >"$root_unix/hold.out" 2>&1 &
holders+=($!)
expect_true "wait_until 120 'grep -q held \"$root_unix/hold.out\"'" "a helper holds the run lock"
# Another account in the same namespace raises, ahead of time, an event under
# every name a hand-over by name could use: nothing of the hand-over's may be
# found by a name.
"$wine_run" "$raise_events" 'Local\com.kestranestudios.vontrel.handover.' 16384 >"$root_unix/raised.out" 2>&1 &
holders+=($!)
expect_true "wait_until 120 'grep -q raised \"$root_unix/raised.out\"'" "events raised under names the hand-over could have"
log_win="$root\\handover.log"
log_unix=$(unix_path "$log_win")
"$wine_run" "$default_unix/uninstall.exe" --uninstall --silent --log "$log_win" >/dev/null 2>"$root_unix/first.err" &
first=$!
# The copy must have started and be waiting: its first line is in the log.
expect_true "wait_until 120 'grep -q \"modo: rimozione silenziosa\$\" \"$log_unix\" 2>/dev/null'" "the copy started and waits"
sleep 2
expect_true "kill -0 $first 2>/dev/null" "the first process has not ended while another run holds the lock"
expect_true "installed" "nothing removed yet"
# A first process slow to end (a busy machine, a scanner): stopped from the
# moment the lock is let go until well after the copy's deletes would have
# given up on a running uninstall.exe. Windows deletes no running program,
# and neither does Wine.
kill -STOP "$first"
touch "$root_unix/release"
expect_true "wait_until 60 'grep -q \"eliminato: .*vontrel.exe\" \"$log_unix\"'" "the copy holds the lock and removes the product"
sleep 5
kill -CONT "$first"
wait "$first"
expect_eq "$?" 0 "once the lock is let go, the first process ends with 0"
first_pid=$(tr -d '\r' <"$log_unix" | sed -n 's/.*copia del programma di rimozione avviata: .* (processo \([0-9]*\))$/\1/p')
parent_pid=$(tr -d '\r' <"$log_unix" | sed -n 's/^[0-9-]* [0-9:.]* \[\([0-9]*\)\] copia del programma.*/\1/p')
held_at=$(line_no "$log_unix" "$first_pid" "blocco preso")
ended_at=$(line_no "$log_unix" "$parent_pid" "codice di uscita 0")
expect_true "[ -n '$held_at' ] && [ -n '$ended_at' ] && [ '$held_at' -lt '$ended_at' ]" \
  "the copy held the lock (line $held_at) before the first process ended (line $ended_at)"
expect_true "wait_until 40 '! installed && [ ! -e \"$default_unix\" ]'" "the copy removed the install, uninstall.exe and the entry too"
seen_at=$(line_no "$log_unix" "$first_pid" "processo iniziale terminato")
deleted_at=$(tr -d '\r' <"$log_unix" | grep -n -F "[$first_pid] eliminato: " | grep -F 'uninstall.exe' | cut -d: -f1)
expect_true "[ -n '$seen_at' ] && [ -n '$deleted_at' ] && [ '$ended_at' -lt '$seen_at' ] && [ '$seen_at' -lt '$deleted_at' ]" \
  "the first process ended (line $ended_at), the copy saw it (line $seen_at), then deleted uninstall.exe (line $deleted_at)"

step "a scripted upgrade, ten rounds: the quiet removal, then at once the silent setup"
run_setup "$setup" --silent --no-desktop
for round in $(seq 10); do
  quiet=$(reg_value QuietUninstallString)
  "$wine_run" "$runner" "$quiet" >/dev/null 2>&1
  removal=$?
  run_setup "$setup" --silent --no-desktop
  expect_eq "$removal $status" "0 0" "round $round: both exit 0"
done
sleep 3  # a late copy would have removed it by now
expect_true "installed" "installed at the end: files, entry and Start-menu link"

step "logged runs"
# Each case: what, how it is run, the exit code, and the lines its log must
# hold, one of which must start with each |-separated text.
log_case() {  # log_case WHAT EXPECTED_STATUS EXPECTED_LINES -- COMMAND...
  local what=$1 want=$2 texts=$3
  shift 4
  rm -f "$log_unix"
  run_setup "$@"
  expect_eq "$status" "$want" "$what: exit code"
  local pid
  pid=$(tr -d '\r' <"$log_unix" 2>/dev/null | sed -n '1s/^[0-9-]* [0-9:.]* \[\([0-9]*\)\].*/\1/p')
  local IFS='|' text
  for text in $texts; do
    expect_true "lines_of '$log_unix' '$pid' | grep -q -F -- '$text'" "$what: \"$text\""
  done
}
dir_win="$root\\Logged"
log_case "a silent install" 0 "Vontrel $build_version, riga di comando: |account del processo: utente|modo: installazione silenziosa|blocco preso dopo |cartella: $dir_win (da --dir)|estrazione: $payload_size byte in $dir_win\\vontrel.exe.new in |rinominato $dir_win\\vontrel.exe.new in $dir_win\\vontrel.exe|programma di rimozione copiato in $dir_win\\uninstall.exe|collegamento creato: |registro: HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vontrel Prova InstallLocation = $dir_win|esito: riuscito|codice di uscita 0" \
  -- "$setup" --silent --no-desktop --dir "$dir_win" --log "$log_win"
expect_eq "$(grep -c ' registro: ' "$log_unix")" 11 "a silent install: each of the entry's values"
# The pieces are decoded on two threads at most, one per processor the
# process may use; on one, by the installing thread alone.
threads=$(( payload_pieces > 1 && $(nproc) > 1 ? 2 : 1 ))
expect_true "grep -q -F -- '($payload_pieces pezzi, $threads thread)' '$log_unix'" "a silent install: the pieces on $threads thread(s)"
one_processor=$root_unix/one-processor
printf '#!/bin/sh\nexec taskset -c 0 "%s" "$@"\n' "$wine_run" >"$one_processor" && chmod +x "$one_processor"
all_processors=$wine_run
wine_run=$one_processor
log_case "a silent install on one processor" 0 "($payload_pieces pezzi, 1 thread)|esito: riuscito" \
  -- "$setup" --silent --no-desktop --dir "$dir_win" --log "$log_win"
wine_run=$all_processors
expect_true "cmp -s '$(unix_path "$dir_win")/vontrel.exe' '$VONTREL_BUILD_PAYLOAD'" "on one processor: the product byte for byte"
pid=$(tr -d '\r' <"$log_unix" | sed -n '1s/^[0-9-]* [0-9:.]* \[\([0-9]*\)\].*/\1/p')
expect_true "[ \"\$(line_no '$log_unix' '$pid' 'blocco preso')\" -lt \"\$(line_no '$log_unix' '$pid' 'cartella:')\" ]" \
  "a silent install: the folder is read under the lock"
# A --dir that is not absolute is passed over for the registered folder, and
# the log names the value and says why.
log_case "a relative --dir" 0 "cartella da --dir ignorata: \"Logged\" non è un percorso assoluto|cartella: $dir_win (dalla posizione registrata)|esito: riuscito" \
  -- "$setup" --silent --no-desktop --dir Logged --log "$log_win"
"$wine_run" "$hold_file" "$dir_win\\vontrel.exe" 60 >"$root_unix/held.out" 2>/dev/null &
holders+=($!)
expect_true "wait_until 120 'grep -q held \"$root_unix/held.out\"'" "the product is held open"
log_case "an install refused because the product runs" 1 "esito: Vontrel è aperto. Salva il lavoro, chiudilo e riprova.|codice di uscita 1" \
  -- "$setup" --silent --no-desktop --dir "$dir_win" --log "$log_win"
kill_windows_program "${holders[-1]}"
expect_true "[ \"\$(stat -c %s '$(unix_path "$dir_win")/vontrel.exe')\" = '$payload_size' ]" "the product stays whole"

# A relative name is taken from the folder the user's process starts in; the
# relaunched copy, started in the temporary folder, writes the same file.
(cd "$root_unix" && run_setup "$(unix_path "$dir_win")/uninstall.exe" --uninstall --silent --log relative.log
  echo "$status" >"$root_unix/relative.status")
expect_eq "$(cat "$root_unix/relative.status")" 0 "a removal through the relaunch: exit code"
relative=$root_unix/relative.log
expect_true "wait_until 20 'grep -q \"esito: riuscito\" \"$relative\"'" "a removal through the relaunch: the copy's outcome in the same file"
copy_pid=$(tr -d '\r' <"$relative" | sed -n 's/.*copia del programma di rimozione avviata: .* (processo \([0-9]*\))$/\1/p')
first_pid=$(tr -d '\r' <"$relative" | sed -n '1s/^[0-9-]* [0-9:.]* \[\([0-9]*\)\].*/\1/p')
expect_true "lines_of '$relative' '$first_pid' | grep -q 'modo: rimozione silenziosa, da una copia temporanea'" "the first process's lines"
expect_true "lines_of '$relative' '$first_pid' | grep -q 'la copia ha preso il blocco'" "the first process heard its copy"
for text in "eliminato: $dir_win\\vontrel.exe" "eliminato: $dir_win\\uninstall.exe" \
  "voce del registro " "esito: riuscito"; do
  expect_true "lines_of '$relative' '$copy_pid' | grep -q -F -- '$text'" "the copy's line \"$text\""
done
expect_true "lines_of '$relative' '$copy_pid' | grep -q -F -- '--log $root\\relative.log'" "the copy was given the log's absolute name"

# A package manager's --dir "<INSTALLPATH>" for a folder that ends in a
# backslash, the command line exactly as it writes it: Windows reads the `\"`
# as a quote inside the folder, and the rest of the line, --log too, would
# join the folder.
apps_win="$root\\Apps"
log_case "a quoted folder that ends in a backslash" 0 "cartella: $apps_win (da --dir)|esito: riuscito" \
  -- "$runner" "\"Z:${setup//\//\\}\" --silent --no-desktop --dir \"$apps_win\\\" --log $log_win"
expect_eq "$(stat -c %s "$(unix_path "$apps_win")/vontrel.exe" 2>/dev/null)" "$payload_size" \
  "a quoted folder that ends in a backslash: the product is in that folder"

step "a log that cannot be written stops the run before anything changes"
for bad in "$root\\missing\\setup.log" "$root"; do
  rm -rf "$(unix_path "$dir_win")"
  run_setup "$setup" --silent --no-desktop --dir "$dir_win" --log "$bad"
  expect_eq "$status" 1 "$bad: exit code"
  expect_true "[[ \"\$stderr\" == 'Il file di log $bad non si può scrivere: '*'(os error '*')'\$'\\n' ]]" "$bad: one sentence naming the file ($stderr)"
  expect_true "[ ! -e '$(unix_path "$dir_win")' ]" "$bad: nothing installed"
done

"$wine_run" reg delete "$key" /f >/dev/null 2>&1
rm -rf "$start_menu" "$default_unix"
finish
