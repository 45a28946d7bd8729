#!/usr/bin/env bash
# The installer window on Windows, through the real program under Wine and
# Xvfb, with a stand-in registered as the installed WebView2 runtime. The
# stand-in plays a scenario once the shell navigates (navigations, resource
# requests, web messages, window checks) and logs every call it receives; this
# script reads the log.
#   xvfb-run -a webview2_display.sh windows_window.sh SETUP.exe STAND_IN.dll PAGE_DIST_DIR FOLDER_DIALOG.exe
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
open_e2e --facts --prefix "${WINEPREFIX:-$(cd "$(dirname "$1")" && pwd)/wineprefix-webview2}" --c-dir e2e-window -- "$@"
setup=$1 stand_in=$2 dist=$3 folder_dialog=$4

origin=https://installer.vontrel
client_state='HKLM\SOFTWARE\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
clients='HKLM\SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
version=120.0.2210.91

# Registered as the runtime's 32-bit updater would: the 32-bit view.
register_runtime() {
  "$wine_run" reg add "$client_state" /v EBWebView /d "$1" /f /reg:32 >/dev/null 2>&1
  "$wine_run" reg add "$clients" /v pv /d "$version" /f /reg:32 >/dev/null 2>&1
}
runtime_win="$root\\runtime\\$version"
mkdir -p "$(unix_path "$runtime_win")/EBWebView/x64"
cp "$stand_in" "$(unix_path "$runtime_win")/EBWebView/x64/EmbeddedBrowserWebView.dll"
register_runtime "$runtime_win"

dir_win="$root\\Install Dir"
dir_json=${dir_win//\\/\\\\}
log_win="$root\\stand-in.log"
log_unix=$(unix_path "$log_win")
scenario_win="$root\\scenario.txt"
export VONTREL_STANDIN_LOG="$log_win" VONTREL_STANDIN_SCENARIO="$scenario_win"

# Runs the program with a scenario (standard input); sets $status.
play() {
  cat >"$(unix_path "$scenario_win")"
  rm -f "$log_unix" "$log_unix".body*
  timeout 120 "$wine_run" "$setup" "$@" >/dev/null 2>&1
  status=$?
}
has_line() { grep -qxF -- "$1" "$log_unix"; }
line_no() { grep -nxF -- "$1" "$log_unix" | head -1 | cut -d: -f1; }
first_line_starting() { grep -m1 -F -- "$1" "$log_unix"; }
expect_line() { expect_true "has_line $(printf %q "$1")" "$2"; }
expect_before() {
  local a b
  a=$(line_no "$1") b=$(line_no "$2")
  expect_true "[ -n '$a' ] && [ -n '$b' ] && [ '$a' -lt '$b' ]" "$3"
}
clean_log() {
  expect_eq "$(grep -c -e '^unexpected ' -e '^handler-qi-failed ' -e '^over-release ' -e '^timeout' -e '^unknown step' "$log_unix")" 0 \
    "no slot outside the declared ones, every callback answers for its interface, no timeout"
  expect_true "grep -q '^references balanced=1 ' '$log_unix'" "every reference the shell took was given back"
  for handler in NavigationStarting NavigationCompleted WebMessageReceived WebResourceRequested NewWindowRequested; do
    expect_line "handler $handler left=0" "the shell kept no reference to its $handler callback"
  done
}

entry_script=$(sed -n 's/.*<script[^>]*src="\([^"]*\.js\)".*/\1/p' "$dist/index.html" | head -1)
hashes=$(for f in "$dist"/assets/*.js; do
  echo "'sha256-$(openssl dgst -sha256 -binary "$f" | base64 -w0)'"
done | LC_ALL=C sort -u | tr '\n' ' ')
csp="default-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'; script-src 'self' ${hashes% }; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data:; connect-src 'self'"

step "windowed install under the test identity"
export VONTREL_SETUP_TEST=1
# 100,000 levels of nesting: refused before any tree is built from it.
deep=$(head -c 100000 /dev/zero | tr '\0' '[')$(head -c 100000 /dev/zero | tr '\0' ']')
play --dir "$dir_win" <<EOF
window navigating
navigation_starting $origin/index.html
request $origin/ 1
request $origin$entry_script?v=1 6
navigation_starting https://elsewhere.example/
navigation_starting https://installer.vontrel.elsewhere.example/index.html
navigation_starting https://installer.vontrel@elsewhere.example/index.html
new_window https://elsewhere.example/
message $origin/index.html {"id":1,"cmd":"info"}
wait_post "id":1,
message $origin/index.html {"id":9,"cmd":"info","args":$deep}
wait_post "id":9,
message https://elsewhere.example/ {"id":2,"cmd":"info"}
message https://installer.vontrel.elsewhere.example/index.html {"id":7,"cmd":"info"}
message https://installer.vontrel:8443/index.html {"id":8,"cmd":"info"}
message $origin/index.html {"id":3,"cmd":"event.listen","args":{"event":"progress"}}
wait_post "id":3,
window before-completion
navigation_completed
window after-completion
message $origin/index.html {"id":4,"cmd":"run","args":{"option":false}}
wait_post "progress"
close
message $origin/index.html {"id":5,"cmd":"close"}
wait_post "id":5,
window during-run
wait_post "id":4,
message $origin/index.html {"id":6,"cmd":"close"}
EOF
expect_eq "$status" 0 "exit code after the page's close"
expect_line "create flag=1 runtime=0 folder=C:\\users\\root\\Temp\\Vontrel-Setup options=null apartment=sta" \
  "environment: the installed runtime, the data folder in the temporary folder, from a single-threaded apartment"
expect_line "controller.put_DefaultBackgroundColor a=255 r=10 g=10 b=10" "webview background #0a0a0a, opaque"
expect_line "controller.put_Bounds 0,0,860,540" "controller bounds: the whole client area"
for setting in "IsStatusBarEnabled 0" "AreDevToolsEnabled 0" "AreDefaultContextMenusEnabled 0" \
               "IsZoomControlEnabled 0" "AreDefaultScriptDialogsEnabled 1" "IsWebMessageEnabled 1" \
               "AreBrowserAcceleratorKeysEnabled 0"; do
  expect_line "settings.put_$setting" "setting $setting"
done
expect_line "webview.AddWebResourceRequestedFilter $origin/* 0" "every request to the page host's origin is ours"
expect_before "$(first_line_starting webview.AddScriptToExecuteOnDocumentCreated)" "webview.Navigate $origin/index.html" \
  "the transport is added before the navigation to the page host's index.html"
script=$(first_line_starting webview.AddScriptToExecuteOnDocumentCreated)
expect_true "[[ \$script == *'window.chrome.webview.postMessage(String(text))'* && \$script == *\"addEventListener('message'\"* ]]" \
  "the transport posts and receives through chrome.webview"
expect_line "navigation_starting $origin/index.html cancel=0" "the page host's own navigation goes ahead"
expect_line "navigation_starting https://elsewhere.example/ cancel=1" "a navigation to another host is cancelled"
expect_line "navigation_starting https://installer.vontrel.elsewhere.example/index.html cancel=1" \
  "…also to a host that only begins like ours"
expect_line "navigation_starting https://installer.vontrel@elsewhere.example/index.html cancel=1" \
  "…and to one that hides behind our name as a user name"
expect_line "new_window https://elsewhere.example/ handled=1" "a new window the page asks for is never opened"

expect_line "response $origin/ status=200 reason=OK body=1 bytes=$(stat -c %s "$dist/index.html")" "/ is answered with 200"
expect_true "cmp -s '$log_unix.body1' '$dist/index.html'" "… with index.html's bytes"
expect_eq "$(grep -c '^header ' "$log_unix")" 3 "three headers in all: two for the document, one for the script"
expect_line "header Content-Type: text/html; charset=utf-8" "the document's content type"
expect_line "header Content-Security-Policy: $csp" "the document's exact Content-Security-Policy"
expect_line "response $origin$entry_script?v=1 status=200 reason=OK body=2 bytes=$(stat -c %s "$dist$entry_script")" \
  "a script with a query is answered with 200"
expect_true "cmp -s '$log_unix.body2' '$dist$entry_script'" "… with the script's bytes"
script_response=$(line_no "response $origin$entry_script?v=1 status=200 reason=OK body=2 bytes=$(stat -c %s "$dist$entry_script")")
expect_eq "$(sed -n "$((script_response + 1))p" "$log_unix")" "header Content-Type: text/javascript; charset=utf-8" \
  "… as a script, without a Content-Security-Policy"

# The size in millions of bytes as the shortest JSON number that reads back.
megabytes=$(python3 -c "import sys; print(repr(int(sys.argv[1]) / 1e6))" "$payload_size")
facts="{\"removing\":false,\"dir\":\"$dir_json\",\"version\":\"$build_version\",\"installed\":null,\"megabytes\":$megabytes}"
expect_line "post {\"id\":1,\"ok\":true,\"value\":$facts}" "info from the page's origin: the exact facts object"
expect_line 'post {"id":9,"ok":false,"error":"Richiesta troppo annidata."}' "a message nested 100,000 deep is answered with an error"
expect_eq "$(grep -c -e '^post {"id":2,' -e '^post {"id":7,' -e '^post {"id":8,' "$log_unix")" 0 \
  "info from another origin (another host, a longer host, another port): no answer"

window_line() { grep "^window $1 " "$log_unix"; }
expect_true "[[ '$(window_line navigating)' == *' visible=0 '* ]]" "hidden before the navigation"
expect_true "[[ '$(window_line before-completion)' == *' visible=0 '* ]]" "still hidden while the page loads"
after=$(window_line after-completion)
expect_true "[[ '$after' == *' visible=1 '* ]]" "shown once the navigation completed"
expect_true "[[ '$after' == *' client=860x540 frame=-6000,0,860x540 dpi=96 '* ]]" \
  "860 × 540 at 96 DPI, no frame around the client area, at (−6000, 0) under test"
expect_true "[[ '$after' == *' foreground=0 '* ]]" "not activated under test"
expect_eq "$(grep -c '^controller.MoveFocus' "$log_unix")" 0 "the webview takes no focus under test"
expect_true "[[ '$after' == *' icon=1 title=Installa Vontrel' ]]" "the application icon and the install title"
style=$(sed 's/.* style=\(0x[0-9A-F]*\) .*/\1/' <<<"$after")
exstyle=$(sed 's/.* exstyle=\(0x[0-9A-F]*\) .*/\1/' <<<"$after")
# WS_POPUP, WS_SYSMENU and WS_MINIMIZEBOX present; WS_THICKFRAME, WS_MAXIMIZEBOX
# and WS_CHILD absent; WS_EX_NOACTIVATE and WS_EX_APPWINDOW under test.
expect_eq "$(( style & 0x80000000 ))/$(( style & 0x00080000 ))/$(( style & 0x00020000 ))" \
  "$(( 0x80000000 ))/$(( 0x00080000 ))/$(( 0x00020000 ))" "popup, system menu, minimise box"
expect_eq "$(( style & (0x00040000 | 0x00010000 | 0x40000000) ))" 0 "not resizable, not maximizable, not a child"
expect_eq "$(( exstyle & (0x08000000 | 0x00040000) ))" "$(( 0x08000000 | 0x00040000 ))" "not activatable, with a taskbar button"

run_request=$(line_no 'message https://installer.vontrel/index.html {"id":4,"cmd":"run","args":{"option":false}}')
run_reply=$(line_no 'post {"id":4,"ok":true,"value":null}')
progress=$(sed -n "${run_request},${run_reply}p" "$log_unix" | sed -n 's/^post {"event":"progress","payload":\(.*\)}$/\1/p')
expect_true "[ -n '$progress' ] && [ -n '$run_reply' ]" "run sent progress events and then its reply"
expect_true "awk 'END { exit !(\$1 == 1) }' <<<'$progress'" "the last progress before the reply is 1"
expect_eq "$(sort -g <<<"$progress")" "$progress" "progress in increasing order"
expect_eq "$(grep -c '^post {"event":"progress"' "$log_unix")" "$(wc -l <<<"$progress")" "no progress after the reply"
expect_true "[[ '$(window_line during-run)' == *' exists=1 visible=1 '* ]]" \
  "during the run the system's close and the page's close both leave the window open"
expect_before "close" 'post {"id":5,"ok":true,"value":null}' "the page's close answers null"
expect_before "$(window_line during-run)" "$(grep -m1 '^post {"id":4,' "$log_unix")" "…and the run was still going"
expect_line "controller.Close" "the webview is closed with the window"
clean_log

step "the folder dialog: titled, owned by the window, cancelled"
dialog=$(mktemp)
"$wine_run" "$folder_dialog" "Dove installare Vontrel" 60 >"$dialog" 2>/dev/null &
canceller=$!
play --dir "$dir_win" <<EOF
navigation_completed
message $origin/index.html {"id":1,"cmd":"pick_dir"}
wait_post "id":1,
message $origin/index.html {"id":2,"cmd":"info"}
wait_post "id":2,
message $origin/index.html {"id":3,"cmd":"close"}
EOF
wait "$canceller"
expect_eq "$?/$status" 0/0 "a dialog came and was cancelled; exit code"
expect_eq "$(tr -d '\r' <"$dialog")" "owner=Installa Vontrel owner_enabled=0" "modal to the installer window"
expect_line 'post {"id":1,"ok":true,"value":null}' "cancelled: null"
expect_true "grep -qF 'post {\"id\":2,\"ok\":true,\"value\":{\"removing\":false,\"dir\":\"$dir_json\"' '$log_unix'" \
  "the folder is unchanged"
rm -f "$dialog"
clean_log

step "the folder dialog: a folder typed in and confirmed"
chosen_win="$root\\Scelta"
mkdir -p "$(unix_path "$chosen_win")"
"$wine_run" "$folder_dialog" "Dove installare Vontrel" 60 "$chosen_win" >/dev/null 2>&1 &
chooser=$!
play --dir "$dir_win" <<EOF
navigation_completed
message $origin/index.html {"id":1,"cmd":"pick_dir"}
wait_post "id":1,
message $origin/index.html {"id":2,"cmd":"close"}
EOF
wait "$chooser"
expect_eq "$?/$status" 0/0 "a dialog came and was answered; exit code"
expect_line "post {\"id\":1,\"ok\":true,\"value\":\"${chosen_win//\\/\\\\}\\\\Vontrel\"}" \
  "the chosen folder, with Vontrel added"
clean_log

# What a user does in the removal window: Rimuovi, settings kept, then close.
removal_presses() {
  cat <<EOF
navigation_completed
window shown
message $origin/index.html {"id":1,"cmd":"run","args":{"option":false}}
wait_post "id":1,
message $origin/index.html {"id":2,"cmd":"close"}
EOF
}

step "windowed removal: the title by mode, and the install removed again"
play --uninstall --dir "$dir_win" <<<"$(removal_presses)"
expect_eq "$status" 0 "exit code"
expect_true "[[ '$(window_line shown)' == *' title=Rimuovi Vontrel' ]]" "the removal title"
expect_line 'post {"id":1,"ok":true,"value":null}' "the removal ran"
expect_true "[ ! -e '$(unix_path "$dir_win")/vontrel.exe' ]" "the product is gone"
clean_log

step "windowed removal through uninstall.exe: its copy deletes it once it has ended"
"$wine_run" "$setup" --silent --no-desktop --dir "$dir_win" >/dev/null 2>&1
setup_log_win="$root\\relaunch.log"
setup_log_unix=$(unix_path "$setup_log_win")
# The first process ends at once; its copy opens the window and plays this.
setup="$(unix_path "$dir_win")/uninstall.exe" play --log "$setup_log_win" <<<"$(removal_presses)"
expect_eq "$status" 0 "the first process's exit code"
copy=$(tr -d '\r' <"$setup_log_unix" | sed -n 's/.*copia del programma di rimozione avviata: .* (processo \([0-9]*\))$/\1/p')
expect_true "wait_until 60 'grep -qF \"[$copy] codice di uscita\" \"$setup_log_unix\"'" "the copy ended"
expect_line 'post {"id":1,"ok":true,"value":null}' "the removal ran in the copy's window"
seen_at=$(tr -d '\r' <"$setup_log_unix" | grep -n -F "[$copy] processo iniziale terminato" | cut -d: -f1)
deleted_at=$(tr -d '\r' <"$setup_log_unix" | grep -n -F "[$copy] eliminato: $dir_win\\uninstall.exe" | cut -d: -f1)
expect_true "[ -n '$seen_at' ] && [ -n '$deleted_at' ] && [ '$seen_at' -lt '$deleted_at' ]" \
  "the copy saw the first process end (line $seen_at) before it deleted uninstall.exe (line $deleted_at)"
expect_true "[ ! -e '$(unix_path "$dir_win")' ]" "the install folder is gone"
clean_log

step "without the test identity: centred and activatable"
unset VONTREL_SETUP_TEST
# A hand on the page's drag region: the button goes down over the window, the
# page asks for the drag, the pointer moves by (100, 50) and lets go.
wait_log() { for _ in $(seq 300); do grep -q "$1" "$log_unix" 2>/dev/null && return; sleep 0.1; done; }
(wait_log '^wait_button'; xdotool mousemove 300 200 mousedown 1
 wait_log '"id":4,"cmd":"window.start_dragging"'; sleep 1
 xdotool mousemove 350 225; sleep 0.2; xdotool mousemove 400 250; sleep 0.5; xdotool mouseup 1) &
mover=$!
play --dir "$dir_win" <<EOF
navigation_completed
window shown
message $origin/index.html {"id":1,"cmd":"window.start_dragging"}
wait_post "id":1,
wait_button
message $origin/index.html {"id":4,"cmd":"window.start_dragging"}
wait_post "id":4,
window dragged
maximize
window after-maximize
message $origin/index.html {"id":2,"cmd":"minimize"}
wait_post "id":2,
window minimized
restore
window restored
message $origin/index.html {"id":3,"cmd":"close"}
EOF
expect_eq "$status" 0 "exit code"
shown=$(window_line shown)
wait "$mover"
expect_line 'post {"id":1,"ok":true,"value":null}' "a drag asked for after the button went up does nothing"
expect_true "[[ '$(window_line dragged)' == *' frame=310,180,860x540 '* ]]" "a drag with the button down follows the pointer"
expect_true "[[ '$(window_line after-maximize)' == *' client=860x540 frame=310,180,860x540 '*' iconic=0 zoomed=0 '* ]]" \
  "neither the system's maximise nor a double press on the caption maximises"
expect_true "[[ '$(window_line minimized)' == *' iconic=1 '* ]]" "minimize minimises"
expect_line "controller.put_IsVisible 0" "…and hides the webview meanwhile"
expect_true "[[ '$(window_line restored)' == *' client=860x540 '*' iconic=0 '* ]]" "restored at its size"
expect_true "[ \"\$(grep -c '^controller.put_Bounds 0,0,860,540' '$log_unix')\" -ge 2 ] && has_line 'controller.put_IsVisible 1'" \
  "…with the webview shown and filling it again"
# Xvfb's screen is 1280 × 800 and Wine reserves no taskbar: (1280−860)/2, (800−540)/2.
expect_true "[[ '$shown' == *' frame=210,130,860x540 '* ]]" "centred on the screen"
expect_eq "$(( $(sed 's/.* exstyle=\(0x[0-9A-F]*\) .*/\1/' <<<"$shown") & 0x08000000 ))" 0 "activatable"
expect_line "controller.MoveFocus 0" "the webview takes the focus"
clean_log
export VONTREL_SETUP_TEST=1

step "at 150 % scale the same logical size in more pixels"
desktop='HKCU\Control Panel\Desktop'
"$wine_run" reg add "$desktop" /v LogPixels /t REG_DWORD /d 144 /f >/dev/null 2>&1
play --dir "$dir_win" <<EOF
navigation_completed
window shown
message $origin/index.html {"id":1,"cmd":"close"}
EOF
"$wine_run" reg delete "$desktop" /v LogPixels /f >/dev/null 2>&1
expect_eq "$status" 0 "exit code"
expect_true "[[ '$(window_line shown)' == *' client=1290x810 frame=-6000,0,1290x810 dpi=144 '* ]]" \
  "860 × 540 logical pixels at 144 DPI"
expect_line "controller.put_Bounds 0,0,1290,810" "the controller fills the larger client area"
clean_log

step "a runtime whose library does not load"
# A folder without the library is no runtime at all (the runtime search's
# table shows the prompt for it); one whose library is not one is found, and
# the window says what did not load.
mkdir -p "$(unix_path "$root\\runtime\\121.0.0.0")/EBWebView/x64"
: >"$(unix_path "$root\\runtime\\121.0.0.0")/EBWebView/x64/EmbeddedBrowserWebView.dll"
register_runtime "$root\\runtime\\121.0.0.0"
box=$(mktemp)
"$wine_run" "$(dirname "$setup")/tests/box_answer.exe" ok 60 >"$box" 2>/dev/null &
answer=$!
play --dir "$dir_win" </dev/null
wait "$answer"
expect_eq "$status" 1 "exit code"
expect_true "grep -qF 'L’installazione non si è avviata: il componente WebView2 non si è caricato da $root\\runtime\\121.0.0.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll: ' '$box'" \
  "the start's message names the library that did not load"
rm -f "$box"
register_runtime "$runtime_win"

finish
