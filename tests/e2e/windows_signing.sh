#!/usr/bin/env bash
# scripts/sign under Windows' own signature check, in a Wine prefix of its
# own that trusts a throw-away test root: a signed copy is accepted, the
# unsigned file, a changed byte and a root nobody trusts are refused; the
# signed program still installs, and its uninstaller carries the signature.
# Then the ways signing must fail: cleanly, with no output file, and without
# the password in what is printed.
#   windows_signing.sh SETUP.exe TOOLS_DIR
# TOOLS_DIR holds trust_root.exe and verify_trust.exe.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
open_e2e --prefix "$(cd "$here/../.." && pwd)/build/windows/wineprefix-signing" --scratch -- "$@"
setup=$1 tools=$2
sign=$here/../../scripts/sign
product=$(dirname "$setup")/payload/vontrel.exe
install_win='C:\signed-install'
at_exit 'rm -rf "$(unix_path "$install_win")"'
password='Kestrane: firma di prova, 7 giorni!'
winpath() { winepath -w "$1" 2>/dev/null || echo "Z:${1//\//\\}"; }

# A root this prefix trusts with a code-signing certificate under it, and a
# second root nobody trusts with one of the same name.
make_signing_certificates "$scratch" "$password"
"$wine_run" "$tools/trust_root.exe" "$(winpath "$scratch/root.der")" >/dev/null 2>&1
expect_eq "$?" 0 "the test root is trusted in this prefix"

step "scripts/sign writes a signed copy and leaves the built file alone"
before=$(sha256sum <"$setup")
VONTREL_SIGN_PFX=$scratch/signer-root.pfx VONTREL_SIGN_PASSWORD=$password \
  "$sign" "$setup" "$scratch/signed.exe" >"$scratch/sign.out" 2>&1
expect_eq "$?" 0 "exit code"
expect_true "grep -q 'by: .*CN = Kestrane Studios Test Signing' '$scratch/sign.out'" "it names the signer"
expect_true '! grep -qF -- "$password" "$scratch/sign.out"' "the password is not printed"
expect_eq "$(sha256sum <"$setup")" "$before" "the unsigned file is unchanged"
# Taking the signature off gives back the built file byte for byte, so a
# signed release can be checked against a rebuild of its commit.
osslsigncode remove-signature -in "$scratch/signed.exe" -out "$scratch/unsigned-again.exe" >/dev/null 2>&1
expect_true "cmp -s '$scratch/unsigned-again.exe' '$setup'" "without its signature it is the built file again"

VONTREL_SIGN_PFX=$scratch/signer-stray.pfx VONTREL_SIGN_PASSWORD=$password \
  "$sign" "$setup" "$scratch/stray.exe" >/dev/null 2>&1
cp "$scratch/signed.exe" "$scratch/changed.exe"
# One byte in the middle of the embedded product, well inside what the
# signature's hash covers.
middle=$(($(stat -c %s "$setup") / 2))
old=$(od -An -tu1 -j "$middle" -N1 "$setup" | tr -d ' ')
printf "\\$(printf %03o $(((old + 1) % 256)))" | dd of="$scratch/changed.exe" bs=1 seek="$middle" conv=notrunc 2>/dev/null

# Each case: what, the file, and the start of verify_trust's answer
# (WinVerifyTrust's result, then the chain's error bits).
for case in \
  "the signed copy is trusted|signed.exe|wvt=0x00000000 chain=0x00000000 Kestrane Studios Test Signing" \
  "the unsigned build is refused: no signature|unsigned.exe|wvt=0x800b0100 " \
  "a signed copy with one byte changed is refused: bad digest|changed.exe|wvt=0x80096010 " \
  "a copy signed under a root nobody trusts is refused: untrusted root|stray.exe|wvt=0x00000000 chain=0x00000020 "; do
  IFS='|' read -r what file expected <<<"$case"
  step "$what"
  [ "$file" = unsigned.exe ] && cp "$setup" "$scratch/unsigned.exe"
  answer=$("$wine_run" "$tools/verify_trust.exe" "$(winpath "$scratch/$file")" 2>/dev/null | tr -d '\r')
  status=$?
  expect_eq "${answer:0:${#expected}}" "$expected" "answer ($answer)"
  expect_eq "$status" "$([ "$file" = signed.exe ] && echo 0 || echo 1)" "exit code"
done

step "the signed program installs"
run_setup "$scratch/signed.exe" --silent --no-desktop --dir "$install_win"
expect_eq "$status" 0 "exit code"
expect_eq "$stderr" "" "nothing on standard error"
installed=$(unix_path "$install_win")
expect_true "cmp -s '$installed/vontrel.exe' '$product'" "vontrel.exe is the embedded product"
expect_true "cmp -s '$installed/uninstall.exe' '$scratch/signed.exe'" "uninstall.exe is the signed program"
answer=$("$wine_run" "$tools/verify_trust.exe" "$install_win\\uninstall.exe" 2>/dev/null | tr -d '\r')
expect_eq "$answer" "wvt=0x00000000 chain=0x00000000 Kestrane Studios Test Signing" "the uninstaller is trusted too"
run_setup "$scratch/signed.exe" --silent --uninstall --dir "$install_win"
expect_eq "$status" 0 "and removes itself again"

# Each case: what, VONTREL_SIGN_PFX, VONTREL_SIGN_PASSWORD and
# VONTREL_SIGN_TIMESTAMP_URL ("-" for unset), the file to sign, and words
# the error must contain. Every one fails with status 1 and leaves no OUT,
# not even one left from before.
step "failures"
pfx=$scratch/signer-root.pfx
for case in \
  "a wrong password|$pfx|Sbagliata-4821|-|$setup|wrong password for $pfx" \
  "no VONTREL_SIGN_PFX|-|$password|-|$setup|VONTREL_SIGN_PFX is not set" \
  "no VONTREL_SIGN_PASSWORD|$pfx|-|-|$setup|VONTREL_SIGN_PASSWORD is not set" \
  "a missing PKCS#12 file|$scratch/none.pfx|$password|-|$setup|no such PKCS#12 file" \
  "a file that is not PKCS#12|$scratch/root.pem|$password|-|$setup|cannot be read as a PKCS#12 file" \
  "a missing program to sign|$pfx|$password|-|$scratch/none.exe|no such file to sign" \
  "a time-stamp server that does not answer|$pfx|$password|http://127.0.0.1:9/|$setup|time-stamp server http://127.0.0.1:9/"; do
  IFS='|' read -r what case_pfx case_password case_url input words <<<"$case"
  vars=()
  [ "$case_pfx" != - ] && vars+=("VONTREL_SIGN_PFX=$case_pfx")
  [ "$case_password" != - ] && vars+=("VONTREL_SIGN_PASSWORD=$case_password")
  [ "$case_url" != - ] && vars+=("VONTREL_SIGN_TIMESTAMP_URL=$case_url")
  echo stale >"$scratch/out.exe"
  output=$(env -u VONTREL_SIGN_PFX -u VONTREL_SIGN_PASSWORD -u VONTREL_SIGN_TIMESTAMP_URL "${vars[@]}" \
    "$sign" "$input" "$scratch/out.exe" 2>&1)
  status=$?
  expect_eq "$status" 1 "$what: exit code"
  expect_true 'grep -qF -- "$words" <<<"$output"' "$what: says so ($(grep -m1 '^sign:' <<<"$output"))"
  expect_true "[ ! -e '$scratch/out.exe' ]" "$what: no output file"
  given=$([ "$case_password" = - ] && echo "$password" || echo "$case_password")
  expect_true '! grep -qF -- "$given" <<<"$output"' "$what: the password is not printed"
done

finish
