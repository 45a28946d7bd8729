#!/usr/bin/env bash
# scripts/release end to end: one signed, time-stamped release of a generated
# product, in a build folder of its own (a few minutes: configure, build, the
# Wine cycle), into an output folder that already holds other releases,
# checked as a user, Windows and the package manager would check it; then the
# inputs it must refuse, each with one line and before anything is built.
#   windows_release.sh STAND_IN.exe TOOLS_DIR
# STAND_IN is the stand-in product the products here are made from; TOOLS_DIR
# holds trust_root.exe and verify_trust.exe.
set -uo pipefail
stand_in=$1 tools=$2
here=$(cd "$(dirname "$0")" && pwd)
release=$here/../../scripts/release
winget=$here/../../tools/release/winget.mjs
make_product=$here/../../tools/make_product.mjs
wine_run=$here/../wine-run
source "$here/lib.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/vontrel-release-test.XXXXXX")
# Windows' check and the install run in a prefix of this test's own, which
# alone trusts the throw-away root.
export WINEPREFIX=$scratch/prefix
tsa_pid=""
cleanup() {
  wineserver -k 2>/dev/null
  [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
export VONTREL_SETUP_TEST=1
password='Kestrane: rilascio di prova, 2 giorni!'
version=2.7.1
# The maker's addresses: real names, never fetched (the manifest only names
# them, and the installer is run from its file).
publisher=https://www.kestrane.it site=https://vontrel.it downloads=https://downloads.vontrel.it/rilasci
# The tree's own site, a placeholder a release must replace.
placeholder=$(sed -n 's/^set(VONTREL_PRODUCT_WEBSITE "\([^"]*\)".*/\1/p' "$here/../../CMakeLists.txt")
winpath() { winepath -w "$1" 2>/dev/null || echo "Z:${1//\//\\}"; }

# A root with a code-signing certificate under it, and a stray root with one
# of the same name, each certificate in a PKCS#12 file with its root.
make_signing_certificates "$scratch" "$password"
cd "$scratch" || exit 1

# The product: the stand-in grown to a few MB, with content of its own.
node "$make_product" --input "$stand_in" --size 4000000 --seed 41 --out vontrel.exe >/dev/null
product=$scratch/vontrel.exe

# A time-stamp server on 127.0.0.1: two throw-away roots, each with a
# certificate for time stamping only (critical, as RFC 3161 wants) under it.
# The server answers at /trusted with the one under tsa-trusted.pem and at
# /stray with the one under tsa-stray.pem.
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa-ext.cnf
for root in trusted stray; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout tsa-$root.key -out tsa-$root.pem -days 2 \
    -subj "/CN=Vontrel Test TSA root $root" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout tsa-signer-$root.key -out tsa-signer-$root.csr \
    -subj "/CN=Vontrel Test Time Stamps $root" 2>/dev/null
  openssl x509 -req -in tsa-signer-$root.csr -CA tsa-$root.pem -CAkey tsa-$root.key -CAcreateserial \
    -out tsa-signer-$root.pem -days 2 -extfile tsa-ext.cnf 2>/dev/null
done
cat >tsa.cnf <<'EOF'
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = ./tsa-serial
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
EOF
echo 01 >tsa-serial
cat >tsa.py <<'EOF'
import http.server, subprocess, sys, tempfile

class TimeStamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        root = self.path.strip("/")
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as work:
            with open(f"{work}/query", "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", f"{work}/query",
                                   "-inkey", f"tsa-signer-{root}.key", "-signer", f"tsa-signer-{root}.pem",
                                   "-out", f"{work}/reply"], capture_output=True)
            if made.returncode != 0:
                sys.stderr.write(made.stderr.decode())
                self.send_error(500)
                return
            with open(f"{work}/reply", "rb") as f:
                reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass

server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), TimeStamps)
print(server.server_address[1], flush=True)
server.serve_forever()
EOF
python3 tsa.py >tsa.port 2>tsa.log &
tsa_pid=$!
wait_until 10 '[ -s tsa.port ]' || { echo "the time-stamp server did not start: $(cat tsa.log)"; exit 1; }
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

step "the release's validator on broken copies of that manifest"
# Each case, split at %: what, the file (after the identifier), a sed edit,
# and words the one line must hold beside the file's name.
for case in \
  "a version the schema refuses%%s|^PackageVersion: .*|PackageVersion: $version/1|%/PackageVersion \"$version/1\" must match pattern" \
  "versions that disagree%.installer%s|^PackageVersion: .*|PackageVersion: $version.1|%/PackageVersion \"$version.1\" differs" \
  "no silent switch%.installer%/^  Silent: /d%has no InstallerSwitches/Silent" \
  "an install location without its token%.installer%s|<INSTALLPATH>|C:\\\\Vontrel|%does not hold <INSTALLPATH>" \
  "a hash that is not one%.installer%s|^\\( *InstallerSha256:\\).*|\\1 $version|%/Installers/0/InstallerSha256" \
  "no licence%.locale.it-IT%/^License: /d%must have required property 'License'"; do
  IFS='%' read -r what file edit words <<<"$case"
  rm -rf broken && cp -r "$manifest" broken
  sed -i "$edit" "broken/KestraneStudios.Vontrel$file.yaml"
  node "$winget" check broken >/dev/null 2>broken.stderr
  expect_eq "$?" 1 "$what: exit code"
  expect_eq "$(wc -l <broken.stderr)" 1 "$what: one line ($(cat broken.stderr))"
  expect_true 'grep -qF -- "KestraneStudios.Vontrel$file.yaml: " broken.stderr && grep -qF -- "$words" broken.stderr' \
    "$what: it names the file and says why"
done

# Inputs refused before anything is built. Each case: what, the product, the
# version, the signing setup, the output folder (refused-out when empty),
# more arguments (after the maker's site, which they may replace; no-site for
# none), and words the one line must hold. The build folder is an
# earlier release's, holding files a maker may have put there, and odd-out
# holds a checksum list of something else: a refusal leaves both as they are.
step "refusals"
cp "$stand_in" pe32.exe
pe=$(od -An -tu4 -j60 -N4 pe32.exe | tr -d ' ')
printf '\013\001' | dd of=pe32.exe bs=1 seek=$((pe + 24)) conv=notrunc 2>/dev/null  # magic 0x10b: PE32
printf 'Vontrel %s\n' $version >notes.txt
python3 -m zipfile -c vontrel.zip vontrel.exe
cp "$(command -v bash)" vontrel-linux
mkdir -p refused-build/out odd-out
touch refused-build/.vontrel-release-build
echo "an earlier setup" >refused-build/out/vontrel-setup-2.6.0.exe
cp signer-root.pfx root.pem refused-build/
echo "vontrel-setup-2.6.0.exe is the one to take" >odd-out/SHA256SUMS
kept() { find refused-build odd-out | sort && find refused-build odd-out -type f -exec sha256sum {} + | sort; }
kept >kept.before
for case in \
  "a text file|notes.txt|$version|none|||is not a Windows program" \
  "a zip of the program|vontrel.zip|$version|none|||is not a Windows program" \
  "a 32-bit Windows program|pe32.exe|$version|none|||is a 32-bit Windows program" \
  "a Linux program|vontrel-linux|$version|none|||is not a Windows program" \
  "five numbers|vontrel.exe|1.2.3.4.5|none|||\"1.2.3.4.5\" is not a version" \
  "a letter|vontrel.exe|1.x|none|||\"1.x\" is not a version" \
  "a number over 65535|vontrel.exe|70000.0|none|||\"70000.0\" is not a version" \
  "a leading zero|vontrel.exe|2.07|none|||\"2.07\" is not a version" \
  "a wrong password|vontrel.exe|$version|wrong password|||does not open" \
  "a root the system does not trust|vontrel.exe|$version|system roots|||does not chain to a root in /etc/ssl" \
  "a certificate under another root|vontrel.exe|$version|stray|||does not chain to a root in" \
  "an output folder inside the build folder|vontrel.exe|$version|none|refused-build/out||is inside the build folder" \
  "a certificate file inside the build folder|vontrel.exe|$version|pfx in build|||(VONTREL_SIGN_PFX) is inside the build folder" \
  "a file of roots inside the build folder|vontrel.exe|$version|roots in build|||(VONTREL_SIGN_CA) is inside the build folder" \
  "an output folder whose SHA256SUMS is not a checksum list|vontrel.exe|$version|none|odd-out||SHA256SUMS line 1 is not a checksum line" \
  "an http:// address for the download|vontrel.exe|$version|none||--url-base http://downloads.vontrel.it|is not an https:// address" \
  "an address the manifest cannot hold|vontrel.exe|$version|none||--url-base $downloads/$(printf '%02100d' 0)|must NOT have more than 2048 characters" \
  "the download on a placeholder name|vontrel.exe|$version|none||--url-base https://downloads.vontrel.example/rilasci|--url-base \"https://downloads.vontrel.example/rilasci\" is on downloads.vontrel.example, a reserved name under .example" \
  "the download behind a user name on a placeholder|vontrel.exe|$version|none||--url-base https://downloads.vontrel.it@vontrel.example/r|is on vontrel.example, a reserved name" \
  "the download on this computer|vontrel.exe|$version|none||--url-base https://127.0.0.1:8443/rilasci|is on 127.0.0.1, the computer's own address" \
  "the maker's site on an example name|vontrel.exe|$version|none||--publisher-url https://kestrane.example.com|--publisher-url \"https://kestrane.example.com\" is on kestrane.example.com, a reserved name under example.com" \
  "the licence on a test name|vontrel.exe|$version|none||--license-url https://vontrel.test/termini/|--license-url \"https://vontrel.test/termini/\" is on vontrel.test" \
  "no site: the build's placeholder|vontrel.exe|$version|none||no-site|Termini and Privacy would open the build's placeholder site $placeholder, which is on " \
  "privacy and licence of two sites|vontrel.exe|$version|none||--privacy-url $site/privacy/ --license-url https://kestrane.it/termini/|are pages of two sites" \
  "a licence page the installer does not open|vontrel.exe|$version|none||--license-url $site/licenza/|\"$site/licenza/\" is not the termini page of a site" \
  "a time stamp under a root not trusted|vontrel.exe|$version|stray time stamp|||the time stamp from $tsa/stray does not verify against" \
  "a test time stamp checked against the system roots|vontrel.exe|$version|time stamp, system roots|||does not verify against /etc/ssl"; do
  IFS='|' read -r what file case_version signing case_out more words <<<"$case"
  read -ra more <<<"$more"
  if [ "${more[*]}" = no-site ]; then more=(); else more=(--publisher-url "$publisher" "${more[@]}"); fi
  vars=()
  case $signing in
    "wrong password") vars=(VONTREL_SIGN_PFX=signer-root.pfx VONTREL_SIGN_PASSWORD=Sbagliata-4821 VONTREL_SIGN_CA=root.pem) ;;
    "system roots") vars=(VONTREL_SIGN_PFX=signer-root.pfx "VONTREL_SIGN_PASSWORD=$password") ;;
    stray) vars=(VONTREL_SIGN_PFX=signer-stray.pfx "VONTREL_SIGN_PASSWORD=$password" VONTREL_SIGN_CA=root.pem) ;;
    "pfx in build") vars=(VONTREL_SIGN_PFX=refused-build/signer-root.pfx "VONTREL_SIGN_PASSWORD=$password" VONTREL_SIGN_CA=root.pem) ;;
    "roots in build") vars=(VONTREL_SIGN_PFX=signer-root.pfx "VONTREL_SIGN_PASSWORD=$password" VONTREL_SIGN_CA=refused-build/root.pem) ;;
    "stray time stamp")
      vars=(VONTREL_SIGN_PFX=signer-root.pfx "VONTREL_SIGN_PASSWORD=$password" VONTREL_SIGN_CA=root.pem
        "VONTREL_SIGN_TIMESTAMP_URL=$tsa/stray" VONTREL_SIGN_TSA_CA=tsa-trusted.pem) ;;
    "time stamp, system roots")
      vars=(VONTREL_SIGN_PFX=signer-root.pfx "VONTREL_SIGN_PASSWORD=$password" VONTREL_SIGN_CA=root.pem
        "VONTREL_SIGN_TIMESTAMP_URL=$tsa/trusted") ;;
  esac
  env -u VONTREL_SIGN_PFX -u VONTREL_SIGN_PASSWORD -u VONTREL_SIGN_CA -u VONTREL_SIGN_TIMESTAMP_URL -u VONTREL_SIGN_TSA_CA \
    "${vars[@]}" "$release" --product "$file" --version "$case_version" --out "${case_out:-refused-out}" \
    --build-dir refused-build "${more[@]}" >refused.stdout 2>refused.stderr
  expect_eq "$?" 1 "$what: exit code"
  expect_eq "$(wc -l <refused.stderr) $(wc -c <refused.stdout)" "1 0" "$what: one line ($(cat refused.stderr))"
  expect_true 'grep -qF -- "$words" refused.stderr' "$what: it says why"
  expect_true "kept | cmp -s - kept.before && [ ! -e refused-out ]" "$what: nothing built, nothing removed, no output"
done

step "a build folder that is not a release's is left alone"
mkdir elsewhere && echo keep >elsewhere/notes.txt
"$release" --product vontrel.exe --version $version --out refused-out --build-dir elsewhere --publisher-url $publisher \
  2>refused.stderr
expect_eq "$?" 1 "exit code"
expect_true "grep -q 'holds files of something else' refused.stderr" "it says why ($(cat refused.stderr))"
expect_eq "$(ls -A elsewhere) $(cat elsewhere/notes.txt)" "notes.txt keep" "its files are untouched"
expect_true "[ ! -e refused-out ]" "no output"

finish
