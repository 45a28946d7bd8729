#!/usr/bin/env bash
# The WebView2 runtime check under Wine, with message boxes answered by a
# program of ours as a user would, in a prefix of its own that has no runtime.
#   windows_runtime.sh SETUP.exe LOCALBOOT_SETUP.exe TOOLS_DIR
# LOCALBOOT_SETUP is a test build that downloads from http://127.0.0.1:47615.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
open_e2e --prefix "$(cd "$here/../.." && pwd)/build/windows/wineprefix-runtime" --display --fresh-server --scratch -- "$@"
setup=$1 localboot=$2 tools=$3
server=
at_exit '[ -n "$server" ] && kill $server 2>/dev/null'
client_state='HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
prompt=$'A Vontrel serve Microsoft Edge WebView2, che su questo computer manca.\n\nVuoi scaricarlo da Microsoft e installarlo?'
failure='WebView2 non è stato installato. Controlla la connessione e riprova.'
not_started='L’installazione non si è avviata: '
temp_unix=$WINEPREFIX/drive_c/users/$(id -un)/Temp

no_runtime() {
  "$wine_run" reg delete "$client_state" /f /reg:32 >/dev/null 2>&1
  "$wine_run" reg delete 'HKCU\Software\VontrelTest' /f >/dev/null 2>&1
}
downloads_left() { ls "$temp_unix" 2>/dev/null | grep -c '^Vontrel-WebView2-' || true; }
# Starts a program in the background; answer boxes, then collect its status.
start() { "$wine_run" "$@" >/dev/null 2>&1 & program=$!; }
answer() { box=$("$wine_run" "$tools/box_answer.exe" "$1" "${2:-20}" | tr -d '\r'); box_status=${PIPESTATUS[0]}; }
finished() {
  for _ in $(seq 600); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "  (the program did not end within 60 s; a box nobody expected is open)"
    kill "$program"
  fi
  wait "$program"; status=$?
}
serve() {
  [ -n "$server" ] && kill $server 2>/dev/null && wait $server 2>/dev/null
  python3 "$here/bootstrap_server.py" 47615 "$1" >"$scratch/server.log" 2>&1 &
  server=$!
  for _ in $(seq 50); do grep -q ready "$scratch/server.log" && return; sleep 0.1; done
}

# Test certificates: a root that only this prefix trusts, and two signers
# under it, one naming Microsoft as its organisation and one another.
make_certificates() {
  cd "$scratch" || exit 1
  openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -days 2 -subj "/CN=Vontrel Test Root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl x509 -in root.pem -outform der -out root.der
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf
  # A second root that nobody trusts, to sign a Microsoft-named impostor.
  openssl req -x509 -newkey rsa:2048 -nodes -keyout stray.key -out stray.pem -days 2 -subj "/CN=Stray Root" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  for who in microsoft other impostor; do
    org=$([ $who = other ] && echo "Someone Else" || echo "Microsoft Corporation")
    ca=$([ $who = impostor ] && echo stray || echo root)
    openssl req -newkey rsa:2048 -nodes -keyout $who.key -out $who.csr -subj "/O=$org/CN=$org Code Signing" 2>/dev/null
    openssl x509 -req -in $who.csr -CA $ca.pem -CAkey $ca.key -CAcreateserial -out $who.pem -days 2 -extfile ext.cnf 2>/dev/null
  done
  sign() { osslsigncode sign -certs "$1.pem" -key "$1.key" -n "Bootstrapper" -in "$2" -out "$3" >/dev/null; }
  sign microsoft "$tools/bootstrapper_records.exe" records_microsoft.exe
  sign microsoft "$tools/bootstrapper_silent.exe" silent_microsoft.exe
  sign other "$tools/bootstrapper_records.exe" records_other.exe
  sign impostor "$tools/bootstrapper_records.exe" records_impostor.exe
  cp "$tools/bootstrapper_records.exe" records_unsigned.exe
  cd - >/dev/null || exit 1
}
make_certificates
"$wine_run" "$tools/trust_root.exe" "$(winepath -w "$scratch/root.der" 2>/dev/null || echo "Z:${scratch//\//\\}\\root.der")" >/dev/null 2>&1
expect_eq "$?" 0 "the test root is trusted in this prefix"

step "runtime present: no prompt, nothing downloaded"
no_runtime
runtime_unix=$scratch/runtime/120.0.2210.91
mkdir -p "$runtime_unix/EBWebView/x64" && : >"$runtime_unix/EBWebView/x64/EmbeddedBrowserWebView.dll"
"$wine_run" reg add "$client_state" /v EBWebView /d "Z:${runtime_unix//\//\\}" /f /reg:32 >/dev/null 2>&1
start "$setup"
answer ok
finished
expect_eq "${box:0:${#not_started}}" "$not_started" "the first box is the window's own, not the prompt"
expect_eq "$(downloads_left)" 0 "nothing in the temporary folder"

step "Cancel on the prompt"
no_runtime
start "$setup"
answer cancel
expect_eq "$box" "$prompt" "prompt text"
answer ok 3
expect_eq "$box_status:$box" "2:" "no further box"
finished
expect_eq "$status" 1 "exit code"
expect_eq "$(downloads_left)" 0 "nothing downloaded"

step "OK with no server listening"
no_runtime
start "$localboot"
answer ok
expect_eq "$box" "$prompt" "prompt text"
answer ok 30
expect_eq "$box" "$failure" "failure text"
finished
expect_eq "$status" 1 "exit code"
expect_eq "$(downloads_left)" 0 "no Vontrel-WebView2- file left"

# Each case: what the step is, the file served, and whether it may run.
for case in "unsigned is refused:records_unsigned.exe:no" "signed by another publisher is refused:records_other.exe:no" \
  "signed in Microsoft's name under an untrusted root is refused:records_impostor.exe:no" \
  "that is signed, ends with 0 but installs nothing, fails:silent_microsoft.exe:yes"; do
  IFS=: read -r what file runs <<<"$case"
  step "a bootstrapper $what"
  no_runtime
  serve "$scratch/$file"
  start "$localboot"
  answer ok
  answer ok 30
  expect_eq "$box" "$failure" "failure text"
  finished
  expect_eq "$status" 1 "exit code"
  expect_eq "$(downloads_left)" 0 "the file is deleted"
  ran=$("$wine_run" reg query 'HKCU\Software\VontrelTest' >/dev/null 2>&1 && echo yes || echo no)
  expect_eq "$ran" "$runs" "whether it ran"
done

step "a signed bootstrapper that installs the runtime and ends with code 3"
no_runtime
serve "$scratch/records_microsoft.exe"
start "$localboot"
answer ok
expect_eq "$box" "$prompt" "prompt text"
answer ok 30
expect_eq "${box:0:${#not_started}}" "$not_started" "the windowed way goes on to build the window"
finished
args=$("$wine_run" reg query 'HKCU\Software\VontrelTest' /v BootstrapperArgs 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
expect_eq "$args" "/install" "the bootstrapper got exactly /install"
expect_eq "$(downloads_left)" 0 "the file is deleted"

step "--silent needs no runtime"
no_runtime
dir_win='C:\runtime-silent'
start "$setup" --silent --no-desktop --dir "$dir_win"
answer ok 3
expect_eq "$box_status:$box" "2:" "no box at all"
finished
expect_eq "$status" 0 "silent install"
start "$setup" --silent --uninstall --dir "$dir_win"
finished
expect_eq "$status" 0 "silent removal"
expect_true "[ ! -e '$WINEPREFIX/drive_c/runtime-silent' ]" "the folder is gone"

finish
