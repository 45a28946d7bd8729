#!/usr/bin/env bash
# The Windows program started as a user would, under Wine: silent install, the
# running-product failure, the uninstaller's relaunch and its failure, and a
# library planted beside the program.
#   windows_startup.sh SETUP.exe PLANTED.dll DLL_PROBE.exe HOLD_FILE.exe
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
# Everything the test makes lives in one folder of the prefix's drive C.
open_e2e --facts --c-dir e2e-startup -- "$@"
setup=$1 planted=$2 probe=$3 hold_file=$4

dir_win="$root\\Install Dir"
dir_unix=$(unix_path "$dir_win")

step "silent install"
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
expect_eq "$status" 0 "exit code"
expect_eq "$(stat -c %s "$dir_unix/vontrel.exe" 2>/dev/null)" "$payload_size" "size of vontrel.exe"
expect_eq "$(cmp -s "$setup" "$dir_unix/uninstall.exe" && echo same)" same "uninstall.exe is the program"
expect_eq "$stderr" "" "standard error"

step "silent install while the product runs"
"$wine_run" "$dir_win\\vontrel.exe" &
product=$!
wait_for_program "$product" "$dir_unix/vontrel.exe"
run_setup "$setup" --silent --dir "$dir_win"
expect_eq "$status" 1 "exit code"
expect_eq "$stderr" $'Vontrel è aperto. Salva il lavoro, chiudilo e riprova.\n' "standard error"
kill_windows_program "$product"

step "reinstall while another process holds uninstall.exe (an open uninstaller, a scanner)"
cp "$dir_unix/vontrel.exe" "$root_unix/product.before"
cp "$dir_unix/uninstall.exe" "$root_unix/uninstaller.before"
"$wine_run" "$hold_file" "$dir_win\\uninstall.exe" 60 >"$root_unix/hold.out" 2>/dev/null &
holder=$!
wait_until 20 "grep -q held '$root_unix/hold.out'"
run_setup "$setup" --silent --dir "$dir_win"
expect_eq "$status" 1 "exit code"
expect_eq "$stderr" $'Vontrel è aperto. Salva il lavoro, chiudilo e riprova.\n' "standard error: the running sentence"
kill_windows_program "$holder"
expect_true "cmp -s '$root_unix/product.before' '$dir_unix/vontrel.exe'" "vontrel.exe unchanged"
expect_true "cmp -s '$root_unix/uninstaller.before' '$dir_unix/uninstall.exe'" "uninstall.exe unchanged"
expect_true "[ ! -e '$dir_unix/vontrel.exe.new' ] && [ ! -e '$dir_unix/uninstall.exe.new' ]" "no file left half-made"

step "relaunch of the uninstaller"
cp "$setup" "$dir_unix/Uninstall.EXE"
temp_unix=$(unix_path "$(wine_temp_dir)")
before=$(ls "$temp_unix" | grep -c '^Vontrel-Uninstall-' || true)
start=$(date +%s%N)
run_setup "$dir_win\\Uninstall.EXE" --silent --dir 'C:\elsewhere'
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
expect_eq "$status" 0 "exit code"
after=$(ls "$temp_unix" | grep -c '^Vontrel-Uninstall-' || true)
expect_true "[ $after -gt $before ] || [ -n \"\$(ls \"$temp_unix\" | grep '^Vontrel-Uninstall-')\" ]" "a Vontrel-Uninstall-{pid}.exe copy was made"
echo "  first process ended after ${elapsed_ms} ms"

step "relaunch fails when the temporary folder cannot be written"
with_temp_dir 'Z:\sys\vontrel-unwritable' run_setup "$dir_win\\Uninstall.EXE" --silent
expect_eq "$status" 1 "exit code"

step "a planted library is never loaded"
plant_unix="$root_unix/plant"
mkdir -p "$plant_unix"
cp "$setup" "$plant_unix/vontrel-setup.exe"
cp "$probe" "$plant_unix/dll_probe.exe"
cp "$planted" "$plant_unix/version.dll"
cp "$planted" "$plant_unix/urlmon.dll"
marker_win="$root\\marker.txt"
marker_unix=$(unix_path "$marker_win")
export VONTREL_PLANTED_MARKER="$marker_win"
# Ask Wine to prefer a library found on the search path over its own, as
# Windows would for these names.
export WINEDLLOVERRIDES="version,urlmon=n,b;mscoree,mshtml="
"$wine_run" "$root\\plant\\dll_probe.exe" >/dev/null 2>&1
expect_true "[ -s '$marker_unix' ]" "control: the careless program loads the planted library"
rm -f "$marker_unix"
run_setup "$root\\plant\\vontrel-setup.exe" --silent --no-desktop --dir "$root\\planted install"
expect_eq "$status" 0 "exit code"
expect_true "[ ! -e '$marker_unix' ]" "the installer loaded no planted library"
unset VONTREL_PLANTED_MARKER WINEDLLOVERRIDES

finish
