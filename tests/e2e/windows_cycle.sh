#!/usr/bin/env bash
# The whole silent cycle under Wine, driven as Windows would drive it: a
# silent install, then the removal started from the uninstall entry's quiet
# command line, through the uninstaller's relaunch and the copy's
# self-deletion.
#   windows_cycle.sh SETUP.exe RUN_COMMAND_LINE.exe
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
open_e2e --facts --c-dir e2e-cycle -- "$@"
setup=$1 runner=$2
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vontrel Prova'
users=$(prefix)/drive_c/users/$(id -un)
start_menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vontrel Prova.lnk"
desktop="$users/Desktop/Vontrel Prova.lnk"
temp_unix=$(unix_path "$(wine_temp_dir)")
roaming="$users/AppData/Roaming/com.kestranestudios.vontrel"
local_settings="$users/AppData/Local/com.kestranestudios.vontrel"


"$wine_run" reg delete "$key" /f >/dev/null 2>&1
rm -f "$start_menu" "$desktop" "$temp_unix"/Vontrel-Uninstall-*

dir_win="$root\\Cycle (1) & more"
dir_unix=$(unix_path "$dir_win")

step "silent install registers and links"
run_setup "$setup" --silent --dir "$dir_win"
expect_eq "$status" 0 "exit code"
expect_eq "$(reg_value InstallLocation)" "$dir_win" "InstallLocation"
expect_eq "$(reg_value QuietUninstallString)" "\"$dir_win\\uninstall.exe\" --uninstall --silent" "QuietUninstallString"
expect_eq "$(reg_value EstimatedSize)" "$(printf '0x%x' $(( ($(stat -c %s "$setup") + payload_size) / 1024 )))" "EstimatedSize"
expect_true "[ -f '$start_menu' ]" "Start-menu shortcut"
expect_true "[ -f '$desktop' ]" "desktop shortcut"

step "--no-desktop leaves an existing desktop shortcut alone"
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
expect_eq "$status" 0 "exit code"
expect_true "[ -f '$desktop' ]" "desktop shortcut still there"
rm -f "$desktop"
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
expect_true "[ ! -e '$desktop' ]" "no desktop shortcut made"

step "three silent installs started at once into one folder, three rounds"
# Each waits for the one before it; none reads another's half-made files.
for round in 1 2 3; do
  for n in 1 2 3; do
    ( "$wine_run" "$setup" --silent --no-desktop --dir "$dir_win" >/dev/null 2>"$root_unix/err$n"
      echo $? >"$root_unix/status$n" ) &
  done
  wait
  for n in 1 2 3; do
    expect_eq "$(cat "$root_unix/status$n"):$(cat "$root_unix/err$n")" "0:" "round $round, install $n: exit 0, nothing on standard error"
  done
done
expect_eq "$(stat -c %s "$dir_unix/vontrel.exe")" "$payload_size" "vontrel.exe is whole"
expect_true "cmp -s '$dir_unix/vontrel.exe' '$VONTREL_BUILD_PAYLOAD'" "vontrel.exe is the build's product, byte for byte"
if [ -n "${VONTREL_GIVEN_PRODUCT:-}" ]; then
  expect_true "cmp -s '$dir_unix/vontrel.exe' '$VONTREL_GIVEN_PRODUCT'" "vontrel.exe is the product the build was given, byte for byte"
fi
expect_true "[ ! -e '$dir_unix/vontrel.exe.new' ] && [ ! -e '$dir_unix/uninstall.exe.new' ]" "no file left half-made"

step "a setup whose product stream is damaged refuses to install and keeps the earlier install"
flips=$root_unix/flips
mkdir -p "$flips"
cp "$dir_unix/vontrel.exe" "$root_unix/earlier.exe"
node "$here/payload_flips.mjs" "$setup" "$(dirname "$VONTREL_BUILD_PAYLOAD")/product.br" "$flips" >"$root_unix/flips.txt"
expect_eq "$?" 0 "damaged copies of the setup made"
while IFS=$'\t' read -r file what; do
  "$wine_run" "$flips/$file" --silent --no-desktop --dir "$dir_win" >/dev/null 2>"$root_unix/err"
  status=$?
  expect_eq "$status:$(tr -d '\r' <"$root_unix/err")" \
    "1:Operazione non riuscita: Invalid Data" "$what: exit 1 and the damaged payload's sentence"
  expect_true "cmp -s '$dir_unix/vontrel.exe' '$root_unix/earlier.exe' && [ ! -e '$dir_unix/vontrel.exe.new' ]" \
    "$what: the earlier vontrel.exe as it was, no vontrel.exe.new"
done <"$root_unix/flips.txt"

step "removal from the programs list's quiet command line"
mkdir -p "$roaming" "$local_settings"
echo keep >"$dir_unix/progetto.txt"
quiet=$(reg_value QuietUninstallString)
start=$(date +%s%N)
"$wine_run" "$runner" "$quiet" >/dev/null 2>&1
status=$?
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
expect_eq "$status" 0 "the uninstaller exits 0"
echo "  it ended after ${elapsed_ms} ms, before the removal"
expect_true "wait_until 15 '[ ! -e \"$dir_unix/vontrel.exe\" ] && [ ! -e \"$dir_unix/uninstall.exe\" ]'" "both files removed"
expect_true "wait_until 5 '! \"$wine_run\" reg query \"$key\" >/dev/null 2>&1'" "uninstall entry removed"
expect_true "[ ! -e '$start_menu' ]" "Start-menu shortcut removed"
expect_eq "$(cat "$dir_unix/progetto.txt" 2>/dev/null)" keep "the user's file and its folder stay"
expect_true "[ -d '$roaming' ] && [ -d '$local_settings' ]" "settings folders survive a silent removal"
expect_true "wait_until 10 '! ls \"$temp_unix\" | grep -q \"^Vontrel-Uninstall-\"'" "the temporary copy deleted itself"

step "the relaunch removes the uninstaller's own folder, whatever --dir says"
dir2_win="$root\\Second"
other_win="$root\\Other"
run_setup "$setup" --silent --no-desktop --dir "$dir2_win"
run_setup "$setup" --silent --no-desktop --dir "$other_win"
mv "$(unix_path "$dir2_win")/uninstall.exe" "$(unix_path "$dir2_win")/Uninstall.EXE"
run_setup "$dir2_win\\Uninstall.EXE" --silent --dir "$other_win" --no-desktop
expect_eq "$status" 0 "exit code"
expect_true "wait_until 15 '[ ! -e \"$(unix_path "$dir2_win")\" ]'" "the uninstaller's folder is gone"
expect_true "[ -f '$(unix_path "$other_win")/vontrel.exe' ]" "the folder named by --dir is untouched"
expect_true "wait_until 10 '! ls \"$temp_unix\" | grep -q \"^Vontrel-Uninstall-\"'" "the temporary copy deleted itself"

"$wine_run" reg delete "$key" /f >/dev/null 2>&1
rm -rf "$roaming" "$local_settings" "$start_menu" "$desktop"
finish
