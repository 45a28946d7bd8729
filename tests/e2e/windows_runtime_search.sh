#!/usr/bin/env bash
# Where the program finds the WebView2 runtime, under Wine, through the real
# program: each row lays out the updater's entries, the WebView2 policies and
# the WEBVIEW2_ variables, starts the windowed installer, and reads what
# happened. Wine gives every process a full administrator's token, so the
# program here is always elevated, and it must read the machine's policies
# only: a user's variable or policy never decides, and the log names what was
# passed over. What those decide for a process that is not elevated is shown
# in process, with the token's answer as a parameter (webview2_test). A row
# ends in the runtime prompt, or which copy of the stand-in runtime the
# window loaded (the stand-in logs its own path, then refuses to start, so the
# window's failure box ends the run), or the window's own failure. The start-up
# check and the window must agree in every row: a row that loads never saw the
# prompt first, a row that prompts loaded nothing.
#   windows_runtime_search.sh SETUP.exe STAND_IN.dll TOOLS_DIR
set -uo pipefail
setup=$1 stand_in=$2 tools=$3
here=$(cd "$(dirname "$0")" && pwd)
wine_run=$here/../wine-run
source "$here/lib.sh"
# The prefix lies in the build tree of the program under test.
export WINEPREFIX=$(cd "$(dirname "$setup")" && pwd)/wineprefix-search
export VONTREL_SETUP_TEST=1

if [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"; fi
wineserver -k 2>/dev/null || true

prompt=$'A Vontrel serve Microsoft Edge WebView2, che su questo computer manca.\n\nVuoi scaricarlo da Microsoft e installarlo?'
not_started='L’installazione non si è avviata: '
stable='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' beta='{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}'
canary='{65C35B14-6C1D-4122-AC46-7148CC9D6497}' dev='{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}'
hive() { [ "$1" = user ] && echo HKCU || echo HKLM; }

root_unix=$(prefix)/drive_c/rt
log_win='C:\rt\stand-in.log' log_unix=$root_unix/stand-in.log
setup_log_win='C:\rt\setup.log' setup_log_unix=$root_unix/setup.log
rm -rf "$root_unix" && mkdir -p "$root_unix"
trap 'rm -rf "$root_unix" "$(prefix)/dosdevices/r:"' EXIT
# The program under its own name, in a folder of its own (relative policy
# folders are taken from there).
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
  mkdir -p "$root_unix/${1//\\//}/EBWebView/x64"
  cp "$stand_in" "$root_unix/${1//\\//}/EBWebView/x64/EmbeddedBrowserWebView.dll"
}
# An installed runtime: installed CHANNEL user|machine VERSION → C:\rt\CHANNEL-WHERE\VERSION.
installed() {
  local name
  case $1 in "$stable") name=stable ;; "$beta") name=beta ;; "$dev") name=dev ;; *) name=canary ;; esac
  runtime_folder "$name-$2\\$3"
  reg add "\"$(hive "$2")\\SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\$1\"" /v EBWebView \
    /d "\"C:\\rt\\$name-$2\\$3\"" /f /reg:32
}
# What the updater's older entry records, with no runtime folder: version_only user|machine
version_only() {
  reg add "\"$(hive "$1")\\SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\$stable\"" /v pv /d 120.0.2210.91 /f /reg:32
}
# A policy: policy user|machine SETTING VALUE-NAME DATA [TYPE]
policy() {
  # A data ending in a backslash needs it doubled before the closing quote.
  local data=$4
  [[ $data == *\\ ]] && data+='\'
  data=${data//%/%%}  # the batch file would expand a variable's name
  reg add "\"$(hive "$1")\\Software\\Policies\\Microsoft\\Edge\\WebView2\\$2\"" /v "\"$3\"" /d "\"$data\"" \
    /t "${5:-REG_SZ}" /f
}
# A variable of the user's environment, as any program of the user can set
# it: user_variable NAME VALUE
user_variable() { reg add "\"HKCU\\Environment\"" /v "$1" /d "\"$2\"" /f; }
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
  find "$root_unix" -mindepth 1 -maxdepth 1 ! -name program ! -name layout.bat ! -name drive-r -exec rm -rf {} +
  rm -rf "$root_unix/program/fixed-here" "$drive_unix"/*
}

# A drive of its own, R:, whose root holds a runtime.
drive_unix=$root_unix/drive-r
mkdir -p "$drive_unix"
# Into the prefix's own list of drives, which its first use makes.
[ -f "$(prefix)/system.reg" ] || "$wine_run" cmd.exe /c exit >/dev/null 2>&1
ln -sfn "$drive_unix" "$(prefix)/dosdevices/r:"
drive_root() { runtime_folder drive-r; }
# A folder deeper than the classic limit of 260 units.
deep=$(printf 'deep-%050d\\' 1 2 3 4 5)fixed

# Each row: what it is; the layout (commands); environment (VAR=VALUE, or -);
# what must happen: "prompt", "load FOLDER TYPE" (FOLDER under C:\rt, TYPE 0
# for an installed runtime, 1 for a fixed one), or "fail TEXT" (the window's
# box after "L’installazione non si è avviata: "); when given, the user data
# folder the runtime must be created with; when given, a text the run's log
# must hold.
rows=(
  "no runtime at all|:|-|prompt"
  "per-user only|installed $stable user 120.0.2210.91|-|load stable-user\\120.0.2210.91 0"
  "per-machine only|installed $stable machine 120.0.2210.91|-|load stable-machine\\120.0.2210.91 0"
  "both installs: the machine's first|installed $stable user 131.0.2903.70; installed $stable machine 120.0.2210.91|-|load stable-machine\\120.0.2210.91 0"
  "a version recorded without a runtime folder|version_only user; version_only machine|-|prompt"
  "the machine's runtime below the minimum, the user's usable|installed $stable machine 85.0.564.70; installed $stable user 120.0.2210.91|-|load stable-user\\120.0.2210.91 0"
  "only a runtime below the minimum|installed $stable user 86.0.615.99|-|prompt"
  "a folder whose library is missing|installed $stable user 120.0.2210.91; rm $root_unix/stable-user/120.0.2210.91/EBWebView/x64/EmbeddedBrowserWebView.dll|-|prompt"
  "a Beta channel only|installed $beta machine 121.0.2277.4|-|load beta-machine\\121.0.2277.4 0"
  "the stable runtime before a Dev channel|installed $dev user 122.0.2345.0; installed $stable machine 120.0.2210.91|-|load stable-machine\\120.0.2210.91 0"
  "preference 1 by policy (DWORD, for every program)|installed $stable user 120.0.2210.91; installed $canary machine 123.0.2400.0; policy machine ReleaseChannelPreference '*' 1 REG_DWORD|-|load canary-machine\\123.0.2400.0 0"
  "policy folder for this program's name|installed $stable user 120.0.2210.91; runtime_folder fixed; policy machine BrowserExecutableFolder vontrel-setup.exe 'C:\\rt\\fixed'|-|load fixed 1"
  "policy folder for every program|runtime_folder fixed; policy machine BrowserExecutableFolder '*' 'C:\\rt\\fixed\\'|-|load fixed 1"
  "elevated: the user's variable and policy name planted runtimes, the machine's policy decides|runtime_folder fixed; runtime_folder planted; runtime_folder planted2; user_variable WEBVIEW2_BROWSER_EXECUTABLE_FOLDER 'C:\\rt\\planted'; policy user BrowserExecutableFolder vontrel-setup.exe 'C:\\rt\\planted2'; policy machine BrowserExecutableFolder '*' 'C:\\rt\\fixed'|-|load fixed 1||processo con privilegi elevati: per WebView2 valgono solo i criteri del computer (HKLM), non le variabili WEBVIEW2_ né i criteri dell’utente (HKCU); ignorati: la variabile WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (C:\\rt\\planted), il criterio dell’utente BrowserExecutableFolder per vontrel-setup.exe (C:\\rt\\planted2)"
  "a policy for another program only|installed $stable user 120.0.2210.91; runtime_folder fixed; policy machine BrowserExecutableFolder other.exe 'C:\\rt\\fixed'|-|load stable-user\\120.0.2210.91 0"
  "relative policy folder: from the program's folder|runtime_folder 'program\\fixed-here'; policy machine BrowserExecutableFolder '*' fixed-here|-|load program\\fixed-here 1"
  "policy folder that holds no runtime: no prompt|installed $stable user 120.0.2210.91; policy machine BrowserExecutableFolder '*' 'C:\\rt\\nothing'|-|fail la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) (C:\\rt\\nothing) non contiene EBWebView\\x64\\EmbeddedBrowserWebView.dll"
  "user data folder by policy|installed $stable user 120.0.2210.91; policy machine UserDataFolder '*' 'C:\\rt\\data'|-|load stable-user\\120.0.2210.91 0|C:\\rt\\data"
  "channels: stable only, with Beta alone installed: the download mends it|installed $beta machine 121.0.2277.4; policy machine ReleaseChannels '*' 0|-|prompt"
  "channels: Beta only, with the stable runtime alone installed: no download|installed $stable machine 120.0.2210.91; policy machine ReleaseChannels '*' 1|-|fail i canali del componente WebView2 indicati dai criteri di WebView2 (ReleaseChannels) (1) non ammettono nessun componente installato su questo computer, né il canale stabile, l’unico che si può scaricare"
  "channels by policy: stable only, least stable first, both installed|installed $beta user 121.0.2277.4; installed $stable machine 120.0.2210.91; policy machine ReleaseChannels '*' 0; policy machine ChannelSearchKind '*' 1 REG_DWORD|-|load stable-machine\\120.0.2210.91 0"
  "a verbatim folder|runtime_folder fixed; policy machine BrowserExecutableFolder '*' '\\\\?\\C:\\rt\\fixed'|-|load fixed 1"
  "a rooted folder: on the program's drive|runtime_folder fixed; policy machine BrowserExecutableFolder '*' '\\rt\\fixed'|-|load fixed 1"
  "a drive's root|drive_root; policy machine BrowserExecutableFolder '*' 'R:\\'|-|load R: 1"
  "a folder written with forward slashes|runtime_folder fixed; policy machine BrowserExecutableFolder '*' 'C:/rt/fixed/'|-|load fixed 1"
  "a folder past MAX_PATH|runtime_folder '$deep'; policy machine BrowserExecutableFolder '*' 'C:\\rt\\$deep'|-|load $deep 1"
  "a browser's folder, not a runtime|runtime_folder 'Microsoft\\Edge\\Application\\120.0.2210.91'; policy machine BrowserExecutableFolder '*' 'C:\\rt\\Microsoft\\Edge\\Application\\120.0.2210.91'|-|fail la cartella del componente WebView2 indicata dai criteri di WebView2 (BrowserExecutableFolder) (C:\\rt\\Microsoft\\Edge\\Application\\120.0.2210.91) è una cartella di Microsoft Edge, non un componente WebView2 a versione fissa"
  "an expandable folder|runtime_folder fixed; policy machine BrowserExecutableFolder '*' '%VONTREL_RT%\\fixed' REG_EXPAND_SZ|VONTREL_RT=C:\\rt|load fixed 1"
  "an expandable folder naming no variable: no prompt, no fallback|installed $stable user 120.0.2210.91; policy machine BrowserExecutableFolder '*' '%VONTREL_NO_SUCH%\\fixed' REG_EXPAND_SZ|-|fail il valore * dei criteri di WebView2 (BrowserExecutableFolder, %VONTREL_NO_SUCH%\\fixed) non si può espandere: la variabile VONTREL_NO_SUCH non esiste"
  "a relative user data folder: from the program's folder|installed $stable user 120.0.2210.91; policy machine UserDataFolder '*' 'data-here'|-|load stable-user\\120.0.2210.91 0|C:\\rt\\program\\data-here"
)

answer() { box=$("$wine_run" "$tools/box_answer.exe" "$1" "${2:-30}" | tr -d '\r'); }
for row in "${rows[@]}"; do
  IFS='|' read -r what layout env expected data logged <<<"$row"
  step "$what"
  clean
  eval "$layout"
  apply_layout
  rm -f "$log_unix" "$setup_log_unix"
  envs=(VONTREL_STANDIN_LOG="$log_win" VONTREL_STANDIN_FAIL=create)
  [ "$env" != - ] && envs+=("$env")
  env "${envs[@]}" "$wine_run" "$program" --log "$setup_log_win" >/dev/null 2>&1 &
  started=$!
  case $expected in
    prompt)
      answer cancel
      expect_eq "$box" "$prompt" "the runtime prompt"
      expect_true "! grep -q '^library ' '$log_unix' 2>/dev/null" "no runtime loaded"
      ;;
    load\ *)
      read -r _ folder type <<<"$expected"
      answer ok
      expect_eq "${box:0:${#not_started}}" "$not_started" "no prompt: the first box is the window's"
      # Under C:\rt unless the row names a drive or a verbatim path.
      [[ $folder == [A-Z]:* || $folder == \\* ]] || folder="C:\\rt\\$folder"
      expect_eq "$(grep '^library ' "$log_unix" 2>/dev/null | tr -d '\r')" \
        "library $folder\\EBWebView\\x64\\EmbeddedBrowserWebView.dll" "the runtime loaded"
      created=$(grep '^create ' "$log_unix" 2>/dev/null | tr -d '\r')
      expect_true "[[ '$created' == *' runtime=$type '* ]]" "created as runtime type $type"
      if [ -n "$data" ]; then
        expect_true "[[ '$created' == *' folder=$data '* ]]" "user data folder $data"
      else
        expect_true "[[ '$created' == *' folder=C:\\users\\'*'\\Temp\\Vontrel-Setup '* ]]" "the program's own user data folder"
      fi
      ;;
    fail\ *)
      answer ok
      expect_eq "$box" "$not_started${expected#fail }" "the window's failure, no prompt"
      expect_true "! grep -q '^library ' '$log_unix' 2>/dev/null" "no runtime loaded"
      ;;
  esac
  for _ in $(seq 100); do kill -0 $started 2>/dev/null || break; sleep 0.1; done
  kill $started 2>/dev/null
  wait $started
  expect_eq "$?" 1 "exit code"
  if [ -n "$logged" ]; then
    expect_true "grep -qF -- '$logged' '$setup_log_unix'" "the log says: $logged"
  fi
done
step "a temporary uninstaller copy whose window cannot start keeps itself"
clean
installed "$stable" user 120.0.2210.91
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
