# Helpers for the end-to-end scripts under Wine: paths, runs, expectations.
# Expects $wine_run to name tests/wine-run (open_e2e sets it).

failures=0

# The opening every windows_*.sh script shares:
#   here=$(cd "$(dirname "$0")" && pwd)
#   source "$here/lib.sh"
#   open_e2e [OPTION...] -- "$@"
# It turns on the strict mode, names tests/wine-run as $wine_run and starts
# the setup under its test identity (VONTREL_SETUP_TEST), then:
#   --facts         reads the build's product and version (read_build_facts)
#   --prefix DIR    a Wine prefix of the script's own (WINEPREFIX)
#   --display       with no display, runs the script again under Xvfb
#   --fresh-server  ends the prefix's Wine server first: a box left open by an
#                   earlier, interrupted run would answer for ours
#   --c-dir NAME    makes C:\NAME-PID in the prefix: $root, $root_unix
#   --scratch       makes a scratch folder: $scratch
# What it makes is removed when the script ends, after what at_exit adds.
open_e2e() {
  set -uo pipefail
  local facts='' display='' fresh='' c_dir='' make_scratch=''
  while [ $# -gt 0 ]; do
    case $1 in
      --facts) facts=1 ;;
      --prefix) export WINEPREFIX=$2; shift ;;
      --display) display=1 ;;
      --fresh-server) fresh=1 ;;
      --c-dir) c_dir=$2; shift ;;
      --scratch) make_scratch=1 ;;
      --) shift; break ;;
      *) echo "open_e2e: unknown option $1" >&2; exit 2 ;;
    esac
    shift
  done
  wine_run=$(dirname "${BASH_SOURCE[0]}")/../wine-run
  [ -z "$facts" ] || read_build_facts
  export VONTREL_SETUP_TEST=1
  if [ -n "$display" ] && [ -z "${DISPLAY:-}" ]; then exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"; fi
  [ -z "$fresh" ] || wineserver -k 2>/dev/null || true
  trap run_at_exit EXIT
  if [ -n "$c_dir" ]; then
    root=$(wine_c_dir "$c_dir-$$")
    root_unix=$(unix_path "$root")
    at_exit 'rm -rf "$root_unix"'
  fi
  if [ -n "$make_scratch" ]; then
    scratch=$(mktemp -d)
    at_exit 'rm -rf "$scratch"'
  fi
}
# A command to run when the script ends; the last one added runs first, so
# what runs in a folder ends before the folder goes.
at_exit_commands=()
at_exit() { at_exit_commands+=("$1"); }
run_at_exit() {
  local i
  for ((i = ${#at_exit_commands[@]} - 1; i >= 0; i--)); do eval "${at_exit_commands[i]}"; done
}

# The product this build embeds, its size and its version, given by the build
# to every test, so a script holds for whatever product is built in. A script
# that compares against them calls this first.
read_build_facts() {
  if [ ! -f "${VONTREL_BUILD_PAYLOAD:-}" ] || [ -z "${VONTREL_BUILD_VERSION:-}" ]; then
    echo "VONTREL_BUILD_PAYLOAD and VONTREL_BUILD_VERSION name the build's product and version: run this through CTest" >&2
    exit 1
  fi
  payload_size=$(stat -c %s "$VONTREL_BUILD_PAYLOAD")
  payload_pieces=$(node -p "require(process.argv[1]).pieces" "$(dirname "$VONTREL_BUILD_PAYLOAD")/compression.json")
  build_version=$VONTREL_BUILD_VERSION
}
passes=0
step() { echo "== $*"; }
expect_eq() {
  if [ "$1" == "$2" ]; then
    passes=$((passes + 1)); echo "  ok: $3"
  else
    failures=$((failures + 1)); printf '  FAIL: %s\n    got:      %q\n    expected: %q\n' "$3" "$1" "$2"
  fi
}
expect_true() {
  if eval "$1"; then passes=$((passes + 1)); echo "  ok: $2"; else failures=$((failures + 1)); echo "  FAIL: $2"; fi
}
finish() {
  echo "$passes passed, $failures failed"
  [ "$failures" -eq 0 ]
}

prefix() { echo "${WINEPREFIX:-$(cd "$(dirname "$wine_run")/.." && pwd)/build/windows/wineprefix}"; }
# A Windows path under C:\ → the Unix path of the same file.
unix_path() {
  local p=${1#[Cc]:\\}
  echo "$(prefix)/drive_c/${p//\\//}"
}
# Makes C:\NAME and prints its Windows path. The prefix is made first when
# this is the test's first use of it.
wine_c_dir() {
  [ -f "$(prefix)/system.reg" ] || "$wine_run" cmd.exe /c exit >/dev/null 2>&1
  mkdir -p "$(prefix)/drive_c/$1"
  echo "C:\\$1"
}
wine_temp_dir() { echo 'C:\users\root\Temp'; }

# A value of the uninstall entry that $key names, as stored.
reg_value() {
  "$wine_run" reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
# Waits until CONDITION holds, at most SECONDS.
wait_until() {  # wait_until SECONDS CONDITION
  local deadline=$(( $(date +%s) + $1 ))
  while ! eval "$2"; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

# Runs the installer: sets $status and $stderr.
run_setup() {
  local err
  err=$(mktemp)
  "$wine_run" "$@" 2>"$err" >/dev/null
  status=$?
  stderr=$(cat "$err"; echo x)
  stderr=${stderr%x}
  rm -f "$err"
}

# Points the user's temporary folder somewhere else for one command.
with_temp_dir() {
  local dir=$1; shift
  "$wine_run" reg add 'HKCU\Environment' /v TEMP /d "$dir" /f >/dev/null 2>&1
  "$wine_run" reg add 'HKCU\Environment' /v TMP /d "$dir" /f >/dev/null 2>&1
  "$@"
  "$wine_run" reg add 'HKCU\Environment' /v TEMP /d "$(wine_temp_dir)" /f >/dev/null 2>&1
  "$wine_run" reg add 'HKCU\Environment' /v TMP /d "$(wine_temp_dir)" /f >/dev/null 2>&1
}

# Waits until the Windows program started as process PID has its image
# mapped (Wine maps it from FILE, its Unix path), at most 10 s. By process
# id: tests run side by side, and a name could be another test's program.
wait_for_program() {  # wait_for_program PID FILE
  wait_until 10 "grep -qF -- '$2' /proc/$1/maps 2>/dev/null"
}
# Ends a program started in the background, by its process id.
kill_windows_program() {  # kill_windows_program PID
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# A throw-away root with a code-signing certificate under it, and a stray root
# with one of the same name, each certificate with its root in a PKCS#12 file
# locked by PASSWORD: DIR/signer-root.pfx, DIR/signer-stray.pfx, and the
# roots as DIR/root.pem, DIR/stray.pem and DIR/root.der.
make_signing_certificates() {  # make_signing_certificates DIR PASSWORD
  (
    cd "$1" || exit 1
    printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >ext.cnf
    for root in root stray; do
      openssl req -x509 -newkey rsa:2048 -nodes -keyout $root.key -out $root.pem -days 2 -subj "/CN=Vontrel Test $root" \
        -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
      openssl req -newkey rsa:2048 -nodes -keyout signer-$root.key -out signer-$root.csr \
        -subj "/O=Kestrane Studios/CN=Kestrane Studios Test Signing" 2>/dev/null
      openssl x509 -req -in signer-$root.csr -CA $root.pem -CAkey $root.key -CAcreateserial -out signer-$root.pem \
        -days 2 -extfile ext.cnf 2>/dev/null
      PASSWORD=$2 openssl pkcs12 -export -in signer-$root.pem -inkey signer-$root.key -certfile $root.pem \
        -name "Kestrane Studios" -passout env:PASSWORD -out signer-$root.pfx
    done
    openssl x509 -in root.pem -outform der -out root.der
  )
}
