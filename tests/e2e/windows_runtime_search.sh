#!/usr/bin/env bash
# Where the program finds the WebView2 runtime, through the real program under
# Wine: the start-up check and the window run one search, and they must agree.
# A row that loads never saw the prompt first, a row that prompts loaded
# nothing, and a setting that cannot be used is the window's failure, with no
# prompt before it. Every layout of the search, under every answer the
# process token can give, is in process (tests/win32/runtime_search_test.cpp);
# here a few of them run end to end. Wine gives every process a full
# administrator's token, so the program here is always elevated: a user's
# variable or policy that names a planted runtime must not load, and the log
# names what was passed over. A row ends in the runtime prompt, or in the
# copy of the stand-in runtime the window loaded (the stand-in logs its own
# path, then refuses to start, so the window's failure box ends the run), or
# in the window's own failure.
#   windows_runtime_search.sh SETUP.exe STAND_IN.dll TOOLS_DIR
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
# The prefix lies in the build tree of the program under test.
open_e2e --prefix "$(cd "$(dirname "$1")" && pwd)/wineprefix-search" --display --fresh-server -- "$@"
setup=$1 stand_in=$2 tools=$3

prompt=$'A Vontrel serve Microsoft Edge WebView2, che su questo computer manca.\n\nVuoi scaricarlo da Microsoft e installarlo?'
not_started='L’installazione non si è avviata: '
stable='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' beta='{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}'
canary='{65C35B14-6C1D-4122-AC46-7148CC9D6497}' dev='{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}'
hive() { [ "$1" = user ] && echo HKCU || echo HKLM; }

root_unix=$(prefix)/drive_c/rt
log_win='C:\rt\stand-in.log' log_unix=$root_unix/stand-in.log
setup_log_win='C:\rt\setup.log' setup_log_unix=$root_unix/setup.log
rm -rf "$root_unix" && mkdir -p "$root_unix"
at_exit 'rm -rf "$root_unix"'
# The program under its own name, in a folder of its own.
mkdir -p "$root_unix/program"
cp "$setup" "$root_unix/program/vontrel-setup.exe"
program='C:\rt\program\vontrel-setup.exe'

# The registry commands of one row go into one batch file, run by one
# command interpreter: a Wine process per command would cost seconds a row.
batch_unix=$root_unix/layout.bat batch_win='C:\rt\layout.bat'
reg() { printf 'reg %s >nul 2>&1\r\n' "$*" >>"$batch_unix"; }
apply_layout() { "$wine_run" cmd.exe /c "$batch_win" >/dev/null 2>&1; }

# A copy of the stand-in runtime in C:\rt\NAME, its library where the loader expects it.
runtime_folder() {
  mkdir -p "$root_unix/$1/EBWebView/x64"
  cp "$stand_in" "$root_unix/$1/EBWebView/x64/EmbeddedBrowserWebView.dll"
}
# An installed stable runtime: installed user|machine VERSION → C:\rt\stable-WHERE\VERSION.
installed() {
  runtime_folder "stable-$1/$2"
  reg add "\"$(hive "$1")\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\$stable\"" /v EBWebView \
    /d "\"C:\\rt\\stable-$1\\$2\"" /f /reg:32
}
# A policy: policy user|machine SETTING VALUE-NAME DATA
policy() {
  reg add "\"$(hive "$1")\\Software\\Policies\\Microsoft\\Edge\\WebView2\\$2\"" /v "\"$3\"" /d "\"$4\"" /f
}
# A variable of the user's environment, as any program of the user can set
# it: user_variable NAME VALUE
user_variable() { reg add "\"HKCU\\Environment\"" /v "$1" /d "\"$2\"" /f; }
# Every entry, policy and runtime a row can leave, of every channel: the
# prefix outlives the run.
clean() {
  local h c
  : >"$batch_unix"
  reg delete "\"HKCU\\Environment\"" /v WEBVIEW2_BROWSER_EXECUTABLE_FOLDER /f
  for h in HKCU HKLM; do
    for c in "$stable" "$beta" "$dev" "$canary"; do
      reg delete "\"$h\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\$c\"" /f /reg:32
      reg delete "\"$h\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\$c\"" /f /reg:32
    done
    reg delete "\"$h\\Software\\Policies\\Microsoft\\Edge\\WebView2\"" /f
  done
  find "$root_unix" -mindepth 1 -maxdepth 1 ! -name program ! -name layout.bat -exec rm -rf {} +
}

answer() { box=$("$wine_run" "$tools/box_answer.exe" "$1" "${2:-30}" | tr -d '\r'); }
expect_match() {  # expect_match TEXT PATTERN WHAT
  if [[ $1 == $2 ]]; then expect_true true "$3"; else expect_eq "$1" "$2" "$3"; fi
}
# One row: lays out what the function LAYOUT writes, starts the windowed
# installer with the stand-in runtime, answers its first box with ANSWER and
# waits for its end. Sets $box, $loaded (the library the stand-in logged)
# and $created (the environment it was asked to create).
run_row() {  # run_row LAYOUT ANSWER
  clean
  "$1"
  apply_layout
  rm -f "$log_unix" "$setup_log_unix"
  VONTREL_STANDIN_LOG="$log_win" VONTREL_STANDIN_FAIL=create "$wine_run" "$program" --log "$setup_log_win" \
    >/dev/null 2>&1 &
  local started=$!
  answer "$2"
  for _ in $(seq 100); do kill -0 $started 2>/dev/null || break; sleep 0.1; done
  kill $started 2>/dev/null
  wait $started
  expect_eq "$?" 1 "exit code"
  loaded=$(grep '^library ' "$log_unix" 2>/dev/null | tr -d '\r')
  created=$(grep '^create ' "$log_unix" 2>/dev/null | tr -d '\r')
}
expect_prompt() {
  expect_eq "$box" "$prompt" "the runtime prompt"
  expect_eq "$loaded" "" "no runtime loaded"
}
expect_loaded() {  # expect_loaded FOLDER TYPE: the stand-in in FOLDER, created as runtime type TYPE
  expect_eq "${box:0:${#not_started}}" "$not_started" "no prompt: the first box is the window's"
  expect_eq "$loaded" "library $1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll" "the runtime loaded"
  expect_match "$created" "* runtime=$2 *" "created as runtime type $2"
  # A pattern: the folder's backslashes doubled.
  expect_match "$created" '* folder=C:\\users\\*\\Temp\\Vontrel-Setup *' "the program's own user data folder"
}
expect_failure() {  # expect_failure TEXT: the window's box after "L’installazione non si è avviata: "
  expect_eq "$box" "$not_started$1" "the window's failure, no prompt"
  expect_eq "$loaded" "" "no runtime loaded"
}

no_runtime() { :; }
step "no runtime at all: the prompt"
run_row no_runtime cancel
expect_prompt

both_installs() {
  installed user 131.0.2903.70
  installed machine 120.0.2210.91
}
step "both installs: the machine's runtime loads, as installed"
run_row both_installs ok
expect_loaded 'C:\rt\stable-machine\120.0.2210.91' 0

# The release's gate: a user's variable and policy, which any program of the
# user can write, name planted runtimes; the elevated program loads the one
# the machine's policy names, and says what it passed over.
planted() {
  runtime_folder fixed
  runtime_folder planted
  runtime_folder planted2
  user_variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 'C:\rt\planted'
  policy user BrowserExecutableFolder vontrel-setup.exe 'C:\rt\planted2'
  policy machine BrowserExecutableFolder '*' 'C:\rt\fixed'
}
step "elevated: the user's variable and policy name planted runtimes, the machine's policy decides"
run_row planted ok
expect_loaded 'C:\rt\fixed' 1
passed_over='processo con privilegi elevati: per WebView2 valgono solo i criteri del computer (HKLM), non le variabili WEBVIEW2_ né i criteri dell’utente (HKCU); ignorati: la variabile WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (C:\rt\planted), il criterio dell’utente BrowserExecutableFolder per vontrel-setup.exe (C:\rt\planted2)'
expect_true "grep -qF -- '$passed_over' '$setup_log_unix'" "the log says: $passed_over"

empty_policy_folder() {
  installed user 120.0.2210.91
  policy machine BrowserExecutableFolder '*' 'C:\rt\nothing'
}
step "a policy folder that holds no runtime: the window's failure, no prompt"
run_row empty_policy_folder ok
expect_failure 'la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) (C:\rt\nothing) non contiene EBWebView\x64\EmbeddedBrowserWebView.dll'

step "a temporary uninstaller copy whose window cannot start keeps itself"
clean
installed user 120.0.2210.91
apply_layout
temp_unix=$(prefix)/drive_c/users/$(id -un)/Temp
mkdir -p "$temp_unix"
copy="Vontrel-Uninstall-$$.exe"
cp "$setup" "$temp_unix/$copy"
VONTREL_STANDIN_FAIL=create "$wine_run" "C:\\users\\$(id -un)\\Temp\\$copy" --uninstall --dir 'C:\rt\nowhere' \
  >/dev/null 2>&1 &
started=$!
answer ok
removal_not_started='La rimozione non si è avviata: '
expect_eq "${box:0:${#removal_not_started}}" "$removal_not_started" "the window's failure box"
wait $started
# The copy's deletion, had it been arranged, runs a few seconds after the end.
sleep 6
expect_true "[ -f '$temp_unix/$copy' ]" "the copy is still there"
rm -f "$temp_unix/$copy"

finish
