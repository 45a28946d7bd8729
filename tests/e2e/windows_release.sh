#!/usr/bin/env bash
# scripts/release end to end: one signed release of a generated product, in a
# build folder of its own (a few minutes: configure, build, the Wine cycle),
# checked as a user and Windows would check it; then the inputs it must
# refuse, each with one line and before anything is built.
#   windows_release.sh STAND_IN.exe TOOLS_DIR
# STAND_IN is the stand-in product the products here are made from; TOOLS_DIR
# holds trust_root.exe and verify_trust.exe.
set -uo pipefail
stand_in=$1 tools=$2
here=$(cd "$(dirname "$0")" && pwd)
release=$here/../../scripts/release
make_product=$here/../../tools/make_product.mjs
wine_run=$here/../wine-run
source "$here/lib.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vontrel-release-test.XXXXXX")
# Windows' check and the install run in a prefix of this test's own, which
# alone trusts the throw-away root.
export WINEPREFIX=$scratch/prefix
cleanup() {
  wineserver -k 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export VONTREL_SETUP_TEST=1
password='Kestrane: rilascio di prova, 2 giorni!'
version=2.7.1
winpath() { winepath -w "$1" 2>/dev/null || echo "Z:${1//\//\\}"; }

# A root with a code-signing certificate under it, and a stray root with one
# of the same name, each certificate in a PKCS#12 file with its root.
make_signing_certificates "$scratch" "$password"
cd "$scratch" || exit 1

# The product: the stand-in grown to a few MB, with content of its own.
node "$make_product" --input "$stand_in" --size 4000000 --seed 41 --out vontrel.exe >/dev/null
product=$scratch/vontrel.exe

step "a signed release"
# Every path relative to where it is started, as a maker would type them:
# the build runs elsewhere, so each must reach it resolved.
VONTREL_SIGN_PFX=signer-root.pfx VONTREL_SIGN_PASSWORD=$password VONTREL_SIGN_CA=root.pem \
  "$release" --product vontrel.exe --version $version --out out --build-dir build >release.out 2>&1
status=$?
sed 's/^/  | /' release.out
expect_eq "$status" 0 "exit code"
expect_eq "$(ls -A out 2>/dev/null | tr '\n' ' ')" "SHA256SUMS size-report.txt vontrel-setup-$version.exe " "the files written"
expect_true '! grep -qF -- "$password" release.out' "the password is not printed"
expect_true "(cd out && sha256sum --strict -c SHA256SUMS) >/dev/null 2>&1" "SHA256SUMS verifies"
expect_eq "$(cut -c67- out/SHA256SUMS)" "vontrel-setup-$version.exe" "SHA256SUMS lists the setup"
setup=$scratch/out/vontrel-setup-$version.exe
osslsigncode remove-signature -in "$setup" -out unsigned.exe >/dev/null 2>&1
expect_true "cmp -s unsigned.exe build/vontrel-setup.exe" "without its signature it is the built program"
expect_eq "$(sed -n 's/^vontrel-setup.exe *//p' out/size-report.txt | tr -d ,)" \
  "$(stat -c %s build/vontrel-setup.exe) bytes" "the size report is of this build"

"$wine_run" "$tools/trust_root.exe" "$(winpath "$scratch/root.der")" >/dev/null 2>&1
answer=$("$wine_run" "$tools/verify_trust.exe" "$(winpath "$setup")" 2>/dev/null | tr -d '\r')
expect_eq "$answer" "wvt=0x00000000 chain=0x00000000 Kestrane Studios Test Signing" "Windows' check trusts the signature"
install_win='C:\release-install'
run_setup "$setup" --silent --no-desktop --dir "$install_win"
expect_eq "$status" 0 "it installs"
expect_true "cmp -s '$(unix_path "$install_win")/vontrel.exe' '$product'" "what it installs is the given product"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vontrel Prova'
expect_eq "$(reg_value DisplayVersion)" "$version" "the programs list shows its version"

# Inputs refused before anything is built. Each case: what, the product, the
# version, the signing setup, and words the one line must hold.
step "refusals"
cp "$stand_in" pe32.exe
pe=$(od -An -tu4 -j60 -N4 pe32.exe | tr -d ' ')
printf '\013\001' | dd of=pe32.exe bs=1 seek=$((pe + 24)) conv=notrunc 2>/dev/null  # magic 0x10b: PE32
printf 'Vontrel %s\n' $version >notes.txt
python3 -m zipfile -c vontrel.zip vontrel.exe
cp "$(command -v bash)" vontrel-linux
for case in \
  "a text file|notes.txt|$version|none|is not a Windows program" \
  "a zip of the program|vontrel.zip|$version|none|is not a Windows program" \
  "a 32-bit Windows program|pe32.exe|$version|none|is a 32-bit Windows program" \
  "a Linux program|vontrel-linux|$version|none|is not a Windows program" \
  "five numbers|vontrel.exe|1.2.3.4.5|none|\"1.2.3.4.5\" is not a version" \
  "a letter|vontrel.exe|1.x|none|\"1.x\" is not a version" \
  "a number over 65535|vontrel.exe|70000.0|none|\"70000.0\" is not a version" \
  "a leading zero|vontrel.exe|2.07|none|\"2.07\" is not a version" \
  "a wrong password|vontrel.exe|$version|wrong password|does not open" \
  "a root the system does not trust|vontrel.exe|$version|system roots|does not chain to a root in /etc/ssl" \
  "a certificate under another root|vontrel.exe|$version|stray|does not chain to a root in"; do
  IFS='|' read -r what file case_version signing words <<<"$case"
  vars=()
  case $signing in
    "wrong password") vars=(VONTREL_SIGN_PFX=signer-root.pfx VONTREL_SIGN_PASSWORD=Sbagliata-4821 VONTREL_SIGN_CA=root.pem) ;;
    "system roots") vars=(VONTREL_SIGN_PFX=signer-root.pfx "VONTREL_SIGN_PASSWORD=$password") ;;
    stray) vars=(VONTREL_SIGN_PFX=signer-stray.pfx "VONTREL_SIGN_PASSWORD=$password" VONTREL_SIGN_CA=root.pem) ;;
  esac
  env -u VONTREL_SIGN_PFX -u VONTREL_SIGN_PASSWORD -u VONTREL_SIGN_CA "${vars[@]}" \
    "$release" --product "$file" --version "$case_version" --out refused-out --build-dir refused-build \
    >refused.stdout 2>refused.stderr
  expect_eq "$?" 1 "$what: exit code"
  expect_eq "$(wc -l <refused.stderr) $(wc -c <refused.stdout)" "1 0" "$what: one line ($(cat refused.stderr))"
  expect_true 'grep -qF -- "$words" refused.stderr' "$what: it says why"
  expect_true "[ ! -e refused-build ] && [ ! -e refused-out ]" "$what: no build folder, no output"
done

step "a build folder that is not a release's is left alone"
mkdir elsewhere && echo keep >elsewhere/notes.txt
"$release" --product vontrel.exe --version $version --out refused-out --build-dir elsewhere 2>refused.stderr
expect_eq "$?" 1 "exit code"
expect_true "grep -q 'holds files of something else' refused.stderr" "it says why ($(cat refused.stderr))"
expect_eq "$(ls -A elsewhere) $(cat elsewhere/notes.txt)" "notes.txt keep" "its files are untouched"
expect_true "[ ! -e refused-out ]" "no output"

finish
