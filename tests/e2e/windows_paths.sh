#!/usr/bin/env bash
# Folders as Windows names and resolves them, under Wine: registered locations
# that are not absolute, extended-length (\\?\) folders, trailing dots, a path
# nested past every limit, read-only files and the uninstaller started inside
# its own folder. Everything runs as an unprivileged user with a prefix of its
# own (tests/as-wine-user): Wine run by root writes read-only files as if they
# were not, so only another user sees them refused as Windows refuses them.
#   windows_paths.sh SETUP.exe RUN_COMMAND_LINE.exe
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" -eq 0 ]; then
  # The user's area sits in the build tree unless the tree lies under a folder
  # other users cannot enter (a checkout in /root, say); then in /var/tmp.
  # What the user runs is copied into the area, so it needs nothing else.
  area=$(cd "$here/../.." && pwd)/build/windows/wine-user
  group=$(id -g vontrel-wine 2>/dev/null || echo 0)
  if ! setpriv --reuid=vontrel-wine --regid="$group" --init-groups test -x "$(dirname "$area")" 2>/dev/null; then
    area=/var/tmp/vontrel-wine-user
  fi
  kit=$area/kit
  mkdir -p "$kit/tests/e2e"
  cp "$here/windows_paths.sh" "$here/lib.sh" "$kit/tests/e2e/"
  cp "$here/../wine-run" "$here/../as-wine-user" "$kit/tests/"
  cp "$1" "$kit/vontrel-setup.exe" && cp "$2" "$kit/run_command_line.exe" || exit 1
  exec "$here/../as-wine-user" "$area" bash "$kit/tests/e2e/windows_paths.sh" "$kit/vontrel-setup.exe" "$kit/run_command_line.exe"
fi
if [ -z "${WINEPREFIX:-}" ]; then
  exec "$here/../as-wine-user" "$(cd "$here/../.." && pwd)/build/windows/wine-user" bash "$0" "$(realpath "$1")" "$(realpath "$2")"
fi
source "$here/lib.sh"
open_e2e --c-dir e2e-paths -- "$@"
# A top folder that does not exist, for the case that needs every parent missing.
absent="$root-new"
at_exit 'rm -rf "$(unix_path "$absent")"'

# The programs run from the user's own drive, as downloaded programs do.
mkdir -p "$root_unix/bin"
if ! cp "$1" "$root_unix/bin/vontrel-setup.exe" || ! cp "$2" "$root_unix/bin/run_command_line.exe"; then
  echo "$(id -un) cannot read $1 or $2" >&2
  exit 1
fi
setup="$root\\bin\\vontrel-setup.exe"
runner="$root\\bin\\run_command_line.exe"

key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vontrel Prova'
users=$(prefix)/drive_c/users/$(id -un)
default_unix="$users/AppData/Local/Vontrel Prova"
start_menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Vontrel Prova.lnk"

clean_install() {
  "$wine_run" reg delete "$key" /f >/dev/null 2>&1
  rm -rf "$default_unix" "$start_menu"
}
# Removal as the programs list starts it; it ends before the relaunched copy
# has done its work.
quiet_uninstall() {
  "$wine_run" "$runner" "$(reg_value QuietUninstallString)" >/dev/null 2>&1
}
entry_gone() { ! "$wine_run" reg query "$key" >/dev/null 2>&1; }

clean_install
rm -f "$users/Temp"/Vontrel-Uninstall-*

step "a registered location that is not absolute never leads to the working folder"
# The user's own files wherever a stored value would lead if it were looked up
# from the working folder: the folder itself ("", two quotes, "C:") and its
# subfolder Vontrel.
work_unix="$root_unix/work"
plant() {
  local d
  for d in "$work_unix" "$work_unix/Vontrel"; do
    mkdir -p "$d"
    echo "my build" >"$d/vontrel.exe"
    echo "my tool" >"$d/uninstall.exe"
  done
}
planted_intact() {
  local d
  for d in "$work_unix" "$work_unix/Vontrel"; do
    cmp -s "$d/vontrel.exe" <(echo "my build") && cmp -s "$d/uninstall.exe" <(echo "my tool") || return 1
  done
}
for location in '' '""' 'C:' 'Vontrel'; do
  shown=${location:-(empty)}
  for mode in --uninstall --install; do
    plant
    "$wine_run" reg add "$key" /v InstallLocation /d "$location" /f >/dev/null 2>&1
    [ "$mode" == --uninstall ] && expect_eq "$(reg_value InstallLocation)" "$location" "fixture: InstallLocation $shown is stored"
    args=(--silent --no-desktop)
    [ "$mode" == --uninstall ] && args+=(--uninstall)
    (cd "$work_unix" && "$wine_run" "$setup" "${args[@]}" >/dev/null 2>&1)
    expect_true planted_intact "InstallLocation $shown, $mode: the working folder's files keep their content"
  done
  expect_true "[ -f '$default_unix/vontrel.exe' ] && [ -f '$default_unix/uninstall.exe' ]" \
    "InstallLocation $shown, --install: installed into the default folder"
  rm -rf "$default_unix"
done
clean_install

step "an extended-length folder is made when none of its parents exist"
# Every parent missing: the walk up to the first folder that exists reaches
# the drive itself, \\?\C:, which is no folder name.
dir_win="\\\\?\\$absent\\new\\sub"
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
expect_eq "$status" 0 "exit code"
expect_eq "$stderr" "" "standard error"
expect_true "[ -f '$(unix_path "$absent")/new/sub/vontrel.exe' ] && [ -f '$(unix_path "$absent")/new/sub/uninstall.exe' ]" \
  "vontrel.exe and uninstall.exe are there"
clean_install

step "a path of 12,000 folders installs or fails with a message"
# Twenty long names first, so that Wine meets Linux's PATH_MAX a few folders
# down rather than after two thousand, each slower to make than the last.
# Windows itself has room for the whole path (it stays under 32,767).
long=$(printf 'x%.0s' {1..200})
deep="\\\\?\\$root\\so"
for _ in {1..20}; do deep+="\\$long"; done
for _ in {1..11980}; do deep+='\a'; done
run_setup "$setup" --silent --no-desktop --dir "$deep"
if [ "$status" -eq 0 ]; then
  expect_eq "$(reg_value InstallLocation)" "$deep" "installed, and registered as given"
else
  expect_eq "$status" 1 "exit code of the failure"
  expect_eq "$(printf %s "$stderr" | grep -c .)" 1 "one line on standard error"
  echo "  it said: ${stderr%$'\n'}"
fi
rm -rf "$root_unix/so"
clean_install

step "a trailing dot is dropped as Windows drops it"
run_setup "$setup" --silent --no-desktop --dir "$root\\Dot."
expect_eq "$status" 0 "exit code"
expect_eq "$(reg_value InstallLocation)" "$root\\Dot" "InstallLocation"
quiet_uninstall
expect_true "wait_until 15 '[ ! -e \"$root_unix/Dot\" ]'" "the removal takes the files and the folder"
expect_true "wait_until 5 entry_gone" "and the uninstall entry"
clean_install

step "an extended-length folder with a trailing dot keeps it"
# Wine keeps the dot in the Linux name as Windows keeps it in the folder's.
dir_win="\\\\?\\$root\\trail."
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
expect_eq "$status" 0 "exit code"
expect_true "[ -f '$root_unix/trail./vontrel.exe' ]" "installed into trail., not trail"
expect_eq "$(reg_value InstallLocation)" "$dir_win" "InstallLocation"
quiet_uninstall
if [ $? -eq 3 ]; then
  # Wine starts no program from a folder whose name ends in a dot, in either
  # form (run_command_line's 3: CreateProcess failed). The removal then runs
  # as the relaunch runs it: a copy outside the folder, told the folder.
  echo "  Wine cannot start $dir_win\\uninstall.exe; removing through a copy with --dir"
  cp "$root_unix/trail./uninstall.exe" "$root_unix/bin/removal.exe"
  "$wine_run" "$root\\bin\\removal.exe" --uninstall --silent --dir "$(reg_value InstallLocation)" >/dev/null 2>&1
fi
expect_true "wait_until 15 '[ ! -e \"$root_unix/trail./vontrel.exe\" ] && [ ! -e \"$root_unix/trail./uninstall.exe\" ]'" \
  "the removal takes vontrel.exe and uninstall.exe"
expect_true "wait_until 5 entry_gone" "and the uninstall entry"
clean_install

step "a reinstall replaces read-only files"
dir_win="$root\\ReadOnly"
dir_unix=$(unix_path "$dir_win")
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
size=$(stat -c %s "$dir_unix/vontrel.exe")
echo old >"$dir_unix/vontrel.exe"
echo old >"$dir_unix/uninstall.exe"
chmod a-w "$dir_unix/vontrel.exe" "$dir_unix/uninstall.exe"
expect_true "! (echo x >>'$dir_unix/vontrel.exe') 2>/dev/null && ! (echo x >>'$dir_unix/uninstall.exe') 2>/dev/null" \
  "control: the files refuse writing"
expect_true "\"\$wine_run\" cmd /c attrib '$dir_win\\vontrel.exe' 2>/dev/null | grep -q '^A *R '" \
  "control: Wine shows vontrel.exe as read-only"
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
expect_eq "$status" 0 "exit code"
expect_eq "$stderr" "" "standard error"
expect_eq "$(stat -c %s "$dir_unix/vontrel.exe")" "$size" "vontrel.exe replaced"
expect_true "cmp -s '$root_unix/bin/vontrel-setup.exe' '$dir_unix/uninstall.exe'" "uninstall.exe replaced"
clean_install

step "the uninstaller started inside its own folder removes that folder"
# As Explorer starts it: the install folder is the working folder, and the
# relaunched copy must not inherit it, since a folder that is some process's
# working folder cannot be removed (Wine refuses it too, as a sharing
# violation).
dir_win="$root\\Explorer"
dir_unix=$(unix_path "$dir_win")
run_setup "$setup" --silent --no-desktop --dir "$dir_win"
(cd "$dir_unix" && "$wine_run" "$dir_win\\uninstall.exe" --uninstall --silent >/dev/null 2>&1)
expect_true "wait_until 15 '[ ! -e \"$dir_unix\" ]'" "the install folder is gone"
expect_true "wait_until 5 entry_gone" "and the uninstall entry"

clean_install
finish
