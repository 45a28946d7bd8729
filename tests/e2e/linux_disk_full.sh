#!/usr/bin/env bash
# A reinstall onto a disk that fills up while the uninstaller is copied: the
# earlier uninstall.exe must survive whole, nothing cut short may take its
# name, and the user reads the disk sentence. The disk is a small tmpfs in a
# mount namespace of our own, so no privilege is needed and nothing outside
# the test sees it.
#   linux_disk_full.sh SETUP
set -uo pipefail
setup=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
read_build_facts

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$setup" "$work/vontrel-setup"

# Room for the product and a little more, not for the uninstaller copy on
# top of it.
size=$(( payload_size + $(stat -c %s "$setup") / 2 ))
if ! unshare --user --map-root-user --mount true 2>/dev/null; then
  echo "this machine gives no user and mount namespaces; the case cannot run here" >&2
  exit 1
fi

unshare --user --map-root-user --mount bash -s "$work" "$size" <<'INNER'
work=$1 size=$2
mkdir -p "$work/disk" "$work/home"
mount -t tmpfs -o size=$size tmpfs "$work/disk" || exit 90
mkdir "$work/disk/Vontrel"
printf 'the earlier uninstaller' >"$work/disk/Vontrel/uninstall.exe"
HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_DESKTOP_DIR=$work/home/Desktop VONTREL_SETUP_TEST=1 \
  "$work/vontrel-setup" --silent --no-desktop --dir "$work/disk/Vontrel" 2>"$work/stderr"
echo $? >"$work/status"
cp "$work/disk/Vontrel/uninstall.exe" "$work/uninstaller-after"
ls -A "$work/disk/Vontrel" >"$work/listing"
INNER
[ "$?" = 90 ] && { echo "tmpfs could not be mounted" >&2; exit 1; }

step "a full disk while copying the uninstaller"
expect_eq "$(cat "$work/status")" 1 "exit code"
expect_eq "$(cat "$work/stderr")" "Lo spazio sul disco non basta." "the disk sentence on standard error"
expect_true "[ \"\$(head -c 64 '$work/uninstaller-after')\" = 'the earlier uninstaller' ]" "the earlier uninstall.exe is whole"
expect_eq "$(cat "$work/listing" | tr '\n' ' ')" "uninstall.exe vontrel.exe " "no temporary copy left behind"
finish
