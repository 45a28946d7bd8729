#!/usr/bin/env bash
# scripts/release end to end: one signed, time-stamped release of a generated
# product, in a build folder of its own (a few minutes: configure, build, the
# Wine cycle), into an output folder that already holds other releases,
# checked as a user, Windows and the package manager would check it. What it
# refuses, and the manifests its validator refuses, are node tests beside
# tools/release/release.mjs.
#   windows_release.sh STAND_IN.exe TOOLS_DIR
# STAND_IN is the stand-in product the products here are made from; TOOLS_DIR
# holds trust_root.exe and verify_trust.exe.
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
open_e2e -- "$@"
stand_in=$1 tools=$2
release=$here/../../scripts/release
winget=$here/../../tools/release/winget.mjs
make_product=$here/../../tools/make_product.mjs

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vontrel-release-test.XXXXXX")
# Windows' check and the install run in a prefix of this test's own, which
# alone trusts the throw-away root.
export WINEPREFIX=$scratch/prefix
tsa_pid=""
at_exit 'rm -rf "$scratch"'
at_exit '[ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null'
at_exit 'wineserver -k 2>/dev/null'
password='Kestrane: rilascio di prova, 2 giorni!'
version=2.7.1
# The maker's addresses: real names, never fetched (the manifest only names
# them, and the installer is run from its file).
publisher=https://www.kestrane.it site=https://vontrel.it downloads=https://downloads.vontrel.it/rilasci
# The tree's own site, a placeholder a release must replace.
placeholder=$(sed -n 's/^set(VONTREL_PRODUCT_WEBSITE "\([^"]*\)".*/\1/p' "$here/../../CMakeLists.txt")
winpath() { winepath -w "$1" 2>/dev/null || echo "Z:${1//\//\\}"; }

# A root with a code-signing certificate under it, in a PKCS#12 file with
# its root.
make_signing_certificates "$scratch" "$password"
cd "$scratch" || exit 1

# The product: the stand-in grown to a few MB, with content of its own.
node "$make_product" --input "$stand_in" --size 4000000 --seed 41 --out vontrel.exe >/dev/null
product=$scratch/vontrel.exe

# A time-stamp server on 127.0.0.1 that answers at /trusted with a
# certificate under tsa-trusted.pem.
node "$here/../../tools/release/fixtures/time_stamp_server.mjs" "$scratch" >tsa.port 2>tsa.log &
tsa_pid=$!
wait_until 20 '[ -s tsa.port ]' || { echo "the time-stamp server did not start: $(cat tsa.log)"; exit 1; }
tsa=http://127.0.0.1:$(cat tsa.port)

# The values at dotted PATHs (Installers.0.InstallerUrl) of a manifest file,
# one a line, as the release's own reader parses it.
manifest_values() {  # manifest_values FILE PATH...
  local file=$1
  shift
  node "$winget" read "$file" | python3 -c '
import json, sys
doc = json.load(sys.stdin)
for path in sys.argv[1:]:
    value = doc
    for key in path.split("."):
        value = value[int(key)] if isinstance(value, list) else value.get(key)
    print(value)' "$@"
}

step "a signed release, time-stamped, with its manifest, into a folder of earlier releases"
# The output folder as a maker keeps it: another release with its line and
# report, a line of one more, a file of the maker's own, and what an earlier
# run of this version left: a setup, a line and a manifest that must all go.
mkdir -p out/manifests/k/KestraneStudios/Vontrel/$version
echo "an earlier setup" >out/vontrel-setup-2.6.0.exe
echo "its report" >out/size-report-2.6.0.txt
echo "note of the maker's" >out/LEGGIMI.txt
echo "a setup of an earlier run" >out/vontrel-setup-$version.exe
echo "left over" >out/manifests/k/KestraneStudios/Vontrel/$version/KestraneStudios.Vontrel.yaml
earlier_line="$(sha256sum out/vontrel-setup-2.6.0.exe | cut -d' ' -f1)  vontrel-setup-2.6.0.exe"
other_line="$(printf '%064d' 7)  vontrel-setup-2.5.0.exe"
printf '%s\n' "$earlier_line" "$(sha256sum out/vontrel-setup-$version.exe | cut -d' ' -f1)  vontrel-setup-$version.exe" \
  "$other_line" >out/SHA256SUMS
cp -r out before
# Every path relative to where it is started, as a maker would type them:
# the build runs elsewhere, so each must reach it resolved.
VONTREL_SIGN_PFX=signer-root.pfx VONTREL_SIGN_PASSWORD=$password VONTREL_SIGN_CA=root.pem \
  VONTREL_SIGN_TIMESTAMP_URL=$tsa/trusted VONTREL_SIGN_TSA_CA=tsa-trusted.pem \
  "$release" --product vontrel.exe --version $version --out out --build-dir build \
  --url-base $downloads/ --publisher-url $publisher --privacy-url $site/privacy --license-url $site/termini/ \
  >release.out 2>&1
status=$?
sed 's/^/  | /' release.out
expect_eq "$status" 0 "exit code"
expect_eq "$(cd out && find . -type f | LC_ALL=C sort | tr '\n' ' ')" \
  "./LEGGIMI.txt ./SHA256SUMS ./manifests/k/KestraneStudios/Vontrel/$version/KestraneStudios.Vontrel.installer.yaml ./manifests/k/KestraneStudios/Vontrel/$version/KestraneStudios.Vontrel.locale.it-IT.yaml ./manifests/k/KestraneStudios/Vontrel/$version/KestraneStudios.Vontrel.yaml ./size-report-2.6.0.txt ./size-report-$version.txt ./vontrel-setup-2.6.0.exe ./vontrel-setup-$version.exe " \
  "the files: this release's beside the others"
expect_true "cmp -s out/LEGGIMI.txt before/LEGGIMI.txt && cmp -s out/vontrel-setup-2.6.0.exe before/vontrel-setup-2.6.0.exe && cmp -s out/size-report-2.6.0.txt before/size-report-2.6.0.txt" \
  "the other files are untouched"
expect_true '! grep -qF -- "$password" release.out' "the password is not printed"
setup=$scratch/out/vontrel-setup-$version.exe
sha256=$(sha256sum "$setup" | cut -d' ' -f1)
expect_eq "$(cat out/SHA256SUMS)" "$earlier_line"$'\n'"$other_line"$'\n'"$sha256  vontrel-setup-$version.exe" \
  "SHA256SUMS: the other lines in their order, this setup's line once, for the new file"
expect_true "(cd out && grep -F 'vontrel-setup-$version.exe' SHA256SUMS | sha256sum --strict -c) >/dev/null 2>&1" \
  "this setup's line verifies"
osslsigncode remove-signature -in "$setup" -out unsigned.exe >/dev/null 2>&1
expect_true "cmp -s unsigned.exe build/vontrel-setup.exe" "without its signature it is the built program"
expect_eq "$(sed -n 's/^vontrel-setup.exe *//p' out/size-report-$version.txt | tr -d ,)" \
  "$(stat -c %s build/vontrel-setup.exe) bytes" "the size report is of this build"
expect_true "grep -q '^  time-stamped .* by $tsa/trusted' release.out" "the time stamp is reported"
expect_true "osslsigncode verify -in '$setup' -CAfile root.pem -TSA-CAfile tsa-trusted.pem 2>&1 | grep -q 'Timestamp Server Signature verification: ok'" \
  "the signature carries a time stamp of the trusted server"

# The manifest, read and checked by the release's own validator, as the
# package manager's repository would take it.
manifest=out/manifests/k/KestraneStudios/Vontrel/$version
installer_yaml=$manifest/KestraneStudios.Vontrel.installer.yaml
locale_yaml=$manifest/KestraneStudios.Vontrel.locale.it-IT.yaml
expect_true "node '$winget' check '$manifest'" "the manifest passes the schemas and the package manager's rules"
expect_eq "$(manifest_values "$installer_yaml" PackageVersion Installers.0.InstallerUrl ReleaseDate | tr '\n' ' ')" \
  "$version $downloads/vontrel-setup-$version.exe $(date -u +%F) " \
  "the installer: this version, its address, today"
expect_eq "$(manifest_values "$installer_yaml" Installers.0.InstallerSha256 | tr 'A-F' 'a-f')" "$sha256" \
  "the installer's hash is the released file's"
expect_eq "$(manifest_values "$locale_yaml" PublisherUrl PackageUrl PrivacyUrl LicenseUrl | tr '\n' ' ')" \
  "$publisher $site $site/privacy/ $site/termini/ " "the maker's addresses, the pages as the installer opens them"
expect_eq "$(sed -n 's/^VONTREL_PRODUCT_WEBSITE:[A-Z]*=//p' build/CMakeCache.txt)" "$site" \
  "the installer's Termini and Privacy are on the maker's site"
expect_true "grep -qaF '$site' build/vontrel-setup.exe && ! grep -qaF '$placeholder' build/vontrel-setup.exe" \
  "the program holds the maker's site, not the tree's placeholder $placeholder"

# Installed as the package manager would: its switches, with its tokens
# replaced, make the command line.
install_win='C:\release-install'
log_win='C:\release-install.log'
command_line=$(manifest_values "$installer_yaml" InstallerSwitches.Silent InstallerSwitches.InstallLocation InstallerSwitches.Log | tr '\n' ' ')
command_line=${command_line//<INSTALLPATH>/$install_win}
command_line=${command_line//<LOGPATH>/$log_win}
mapfile -t switches < <(python3 -c '
import shlex, sys
for arg in shlex.split(sys.argv[1], posix=False):
    print(arg[1:-1] if len(arg) > 1 and arg[0] == arg[-1] == "\"" else arg)' "$command_line")
# The prefix trusts the signing root and the time-stamp server's, as a
# user's Windows trusts a publisher's and a time-stamp service's.
openssl x509 -in tsa-trusted.pem -outform der -out tsa-trusted.der
for der in root.der tsa-trusted.der; do
  "$wine_run" "$tools/trust_root.exe" "$(winpath "$scratch/$der")" >/dev/null 2>&1
  expect_eq "$?" 0 "the prefix trusts $der"
done
answer=$("$wine_run" "$tools/verify_trust.exe" "$(winpath "$setup")" 2>/dev/null | tr -d '\r')
expect_eq "$answer" "wvt=0x00000000 chain=0x00000000 Kestrane Studios Test Signing" "Windows' check trusts the signature"
run_setup "$setup" "${switches[@]}"
expect_eq "$status" 0 "it installs with the manifest's switches (${switches[*]})"
expect_true "cmp -s '$(unix_path "$install_win")/vontrel.exe' '$product'" "what it installs is the given product, where the manifest's switch says"
expect_true "[ -s '$(unix_path "$log_win")' ]" "the manifest's log switch writes a log"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Vontrel Prova'
expect_eq "$(reg_value DisplayVersion)" "$version" "the programs list shows its version"
expect_eq "$(manifest_values "$installer_yaml" AppsAndFeaturesEntries.0.Publisher AppsAndFeaturesEntries.0.DisplayVersion | tr '\n' ' ')" \
  "$(reg_value Publisher) $(reg_value DisplayVersion) " "the manifest's entry is what the installed program registers"

finish
