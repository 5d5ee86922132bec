#!/usr/bin/env bash
# Tests what a managed fleet gets: the signed programs and installers, and the per-machine MSI
# installed, upgraded, refused as a downgrade and removed silently under Wine.
#   scripts/test-windows-fleet.sh
# A throwaway CA and code-signing certificate are made with openssl in a temporary folder,
# which holds everything else this run makes too (the packages, its own Wine prefix) and is
# removed at the end. The programs come from build/windows (built there when missing;
# QUENSEL_WINDOWS_BUILD names another build folder of the windows preset).
set -euo pipefail
cd "$(dirname "$0")/.."
here=$(pwd)
source scripts/stage.sh

seconds_since() { echo $(($(date +%s) - $1)); }
fail() { echo "$*" >&2; exit 1; }
started=$(date +%s)

for tool in openssl osslsigncode wixl msibuild msiinfo msidump makensis wine wineboot wineserver Xvfb strings; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done

step "The Windows programs"
t=$(date +%s)
build=${QUENSEL_WINDOWS_BUILD:-build/windows}
tmp=$(mktemp -d "${TMPDIR:-/tmp}/quensel-fleet.XXXXXX")
xvfb_pid=
stop_all() {
  [ -z "${WINEPREFIX:-}" ] || wineserver -k >/dev/null 2>&1 || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$tmp"
}
trap stop_all EXIT
trap "exit 1" INT TERM
log="$tmp/build.log"
if ! { { [ -f "$build/build.ninja" ] || cmake --preset windows -B "$build"; } &&
       cmake --build "$build" --target Quensel quensel-cli drive_quensel; } >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  fail "The build failed"
fi
exe="$build/ui/win32/Quensel.exe"
cli="$build/ui/terminal/quensel-cli.exe"
echo "built in $(seconds_since "$t") s"

step "A throwaway CA and code-signing certificate"
ca="$tmp/ca"
mkdir -p "$ca"
# The password lives in a file only; nothing below puts it on a command line.
head -c 24 /dev/urandom | base64 >"$ca/password"
chmod 600 "$ca/password"
{
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$ca/ca.key" -out "$ca/ca.pem" -days 2 \
    -subj "/CN=Quensel test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign"
  openssl req -newkey rsa:2048 -nodes -keyout "$ca/signer.key" -out "$ca/signer.csr" -subj "/CN=ZLK Corp. test signer"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$ca/signer.ext"
  openssl x509 -req -in "$ca/signer.csr" -CA "$ca/ca.pem" -CAkey "$ca/ca.key" -CAcreateserial -days 2 \
    -extfile "$ca/signer.ext" -out "$ca/signer.pem"
  openssl pkcs12 -export -inkey "$ca/signer.key" -in "$ca/signer.pem" -certfile "$ca/ca.pem" \
    -out "$ca/signer.p12" -passout "file:$ca/password"
} >"$tmp/openssl.log" 2>&1 || { cat "$tmp/openssl.log" >&2; fail "openssl could not make the certificates"; }
rm -f "$ca/signer.key" "$ca/ca.key"
echo "CA and signer made; the PKCS#12 file's password is in a file of mode 600"

step "Packages: 1.0.0 signed, and 0.9.0 to upgrade from"
t=$(date +%s)
new="$tmp/1.0.0"
old="$tmp/0.9.0"
scripts/package-windows.sh --quensel "$exe" --cli "$cli" --out "$new" --version 1.0.0 \
  --pkcs12 "$ca/signer.p12" --password-file "$ca/password" >"$tmp/package-new.log" 2>&1 ||
  { cat "$tmp/package-new.log" >&2; fail "packing 1.0.0 failed"; }
QUENSEL_SIGN_PKCS12="$ca/signer.p12" QUENSEL_SIGN_PASSWORD_FILE="$ca/password" \
  scripts/package-windows.sh --quensel "$exe" --cli "$cli" --out "$old" --version 0.9.0 >"$tmp/package-old.log" 2>&1 ||
  { cat "$tmp/package-old.log" >&2; fail "packing 0.9.0 failed"; }
if grep -rqF -- "$(cat "$ca/password")" "$tmp"/package-*.log "$new" "$old"; then
  fail "the password turned up in a log or a package"
fi
msi="$new/Quensel-1.0.0-x64.msi"
old_msi="$old/Quensel-0.9.0-x64.msi"
setup="$new/Quensel-1.0.0-setup.exe"
echo "packed in $(seconds_since "$t") s; the password in no log or package"

step "Signatures: each file verifies against the CA, and a copy with one byte changed does not"
verify() { osslsigncode verify -CAfile "$ca/ca.pem" -in "$1" >"$tmp/verify.log" 2>&1; }
for file in "$new/programs/Quensel.exe" "$new/programs/quensel-cli.exe" "$setup" "$msi" "$old_msi"; do
  verify "$file" || { cat "$tmp/verify.log" >&2; fail "$(basename "$file") does not verify"; }
  grep -Eqi 'digest algorithm *: *SHA256' "$tmp/verify.log" || { cat "$tmp/verify.log" >&2; fail "$(basename "$file"): not a SHA-256 digest"; }
  changed="$tmp/changed-$(basename "$file")"
  cp "$file" "$changed"
  middle=$(($(stat -c %s "$file") / 2))
  byte=$(od -An -tu1 -j "$middle" -N 1 "$changed" | tr -d ' ')
  printf "\\$(printf '%03o' $(((byte + 1) % 256)))" | dd of="$changed" bs=1 seek="$middle" conv=notrunc status=none
  ! cmp -s "$file" "$changed" || fail "the copy of $(basename "$file") did not change"
  if verify "$changed"; then fail "$(basename "$file") with byte $middle changed still verifies"; fi
  echo "$(basename "$file"): verifies; with byte $middle changed: refused"
done
if osslsigncode verify -in "$exe" >/dev/null 2>&1; then fail "the built Quensel.exe is signed, though no certificate was given to its build"; fi
echo "the build's own Quensel.exe stays unsigned"

step "The MSI's tables (msiinfo, msidump)"
dump="$tmp/msi-tables"
mkdir -p "$dump"
# msidump writes the binary streams (the Icon table's) into its current folder, whatever -d.
(cd "$dump" && msidump -d "$dump" "$(realpath "$msi")" >/dev/null)
tables=$(msiinfo tables "$msi" | sort | tr '\n' ' ')
for table in Component CreateFolder Directory Environment Feature FeatureComponents File Icon InstallExecuteSequence \
             LaunchCondition Media Property Registry Shortcut Upgrade; do
  [[ " $tables " == *" $table "* ]] || fail "the MSI has no $table table (tables: $tables)"
done
row() { # the row of TABLE whose first column is KEY, as msidump writes it
  tr -d '\r' <"$dump/$1.idt" | awk -F '\t' -v key="$2" 'NR > 3 && $1 == key'
}
expect_row() {
  local table=$1 want=$2
  [ "$(row "$table" "${want%%$'\t'*}")" = "$want" ] ||
    fail "$table: \"$(row "$table" "${want%%$'\t'*}")\", wanted \"$want\""
}
expect_row Environment $'QuenselCliPath\t=-*PATH\t[~];[INSTALLFOLDER]\tQuenselCliExe'
expect_row Shortcut $'QuenselShortcut\tProgramMenuFolder\tQuensel\tStartMenuShortcut\t[INSTALLFOLDER]Quensel.exe\t\tQuensel\t\tQuenselIcon\t0\t\tWORKFOLDER\t\t\t\t'
expect_row Directory $'INSTALLFOLDER\tProgramFiles64Folder\tQuensel'
expect_row Directory $'WORKFOLDER\tPersonalFolder\tQuensel'
expect_row CreateFolder $'WORKFOLDER\tStartMenuShortcut'
expect_row Property $'ALLUSERS\t1'
expect_row Property $'Manufacturer\tZLK Corp.'
expect_row Property $'ProductVersion\t1.0.0'
expect_row Property $'UpgradeCode\t{5E0C1D2A-7B3F-4C8E-9A61-2F4D8B7E3C10}'
expect_row LaunchCondition $'NOT WIX_DOWNGRADE_DETECTED\tA newer version of Quensel is already installed.'
for action in FindRelatedProducts RemoveExistingProducts RemoveEnvironmentStrings WriteEnvironmentStrings \
              CreateFolders InstallFiles CreateShortcuts WriteRegistryValues; do
  [ -n "$(row InstallExecuteSequence "$action")" ] || fail "InstallExecuteSequence lacks $action"
done
[ "$(awk -F '\t' 'NR > 3 { print $3 }' "$dump/Component.idt" | sort | tr '\n' ' ')" = "INSTALLFOLDER INSTALLFOLDER WORKFOLDER " ] ||
  fail "the components are not the two programs and the working folder: $(cat "$dump/Component.idt")"
[ "$(awk -F '\t' 'NR > 3 { print $3 }' "$dump/File.idt" | sort | tr '\n' ' ')" = "Quensel.exe quensel-cli.exe " ] ||
  fail "the files are not Quensel.exe and quensel-cli.exe: $(cat "$dump/File.idt")"
product_code=$(row Property ProductCode | cut -f 2)
old_code=$(msiinfo export "$old_msi" Property | tr -d '\r' | awk -F '\t' '$1 == "ProductCode" { print $2 }')
[[ $product_code =~ ^\{[0-9A-F-]{36}\}$ ]] && [ "$old_code" != "$product_code" ] ||
  fail "ProductCode of 1.0.0 \"$product_code\", of 0.9.0 \"$old_code\": not two different codes"
msiinfo suminfo "$msi" | grep -q '^Template: x64;1033' || fail "the MSI is not for x64"
echo "MSI $(stat -c %s "$msi") bytes; rows per table:"
for idt in "$dump"/*.idt; do
  rows=$(($(grep -c . "$idt") - 3))
  [ "$rows" -gt 0 ] && printf '  %s %d\n' "$(basename "$idt" .idt)" "$rows"
done | column -c 100

step "The winget manifest"
sha256=$(sha256sum "$msi" | cut -d ' ' -f 1 | tr a-f A-F)
check_manifest() {
  local file="$new/winget/$1" type=$2
  shift 2
  for field in PackageIdentifier PackageVersion ManifestType ManifestVersion "$@"; do
    grep -Eq "^(- |  )?$field:( .|$)" "$file" || fail "$(basename "$file") lacks $field"
  done
  grep -qx "ManifestType: $type" "$file" || fail "$(basename "$file") is not of type $type"
  grep -qx "PackageVersion: 1.0.0" "$file" || fail "$(basename "$file") is not for 1.0.0"
  grep -qx "ManifestVersion: 1.9.0" "$file" || fail "$(basename "$file") does not say its schema"
}
check_manifest ZLKCorp.Quensel.yaml version DefaultLocale
check_manifest ZLKCorp.Quensel.locale.en-US.yaml defaultLocale PackageLocale Publisher PackageName License ShortDescription
check_manifest ZLKCorp.Quensel.installer.yaml installer Installers Architecture InstallerType InstallerUrl InstallerSha256
grep -qx "  InstallerSha256: $sha256" "$new/winget/ZLKCorp.Quensel.installer.yaml" ||
  fail "the installer manifest does not hold the signed MSI's SHA-256 ($sha256)"
grep -qx "  ProductCode: '$product_code'" "$new/winget/ZLKCorp.Quensel.installer.yaml" ||
  fail "the installer manifest does not hold the MSI's ProductCode"
echo "the three files hold their schema's required fields; InstallerSha256 is the signed MSI's"

step "A Wine prefix of this run's own"
t=$(date +%s)
export WINEPREFIX="$tmp/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml=;winemenubuilder.exe="
export HOME="$tmp/home"
wine_log="$tmp/wine.log"
mkdir -p "$WINEPREFIX" "$HOME"
wineserver -p >"$wine_log" 2>&1 </dev/null
wineboot -i >>"$wine_log" 2>&1 </dev/null
win_path() { echo "Z:${1//\//\\}"; }
# Wine's output to a file: a wineserver that inherits a pipe keeps it open.
wine_quiet() { wine "$@" >>"$wine_log" 2>&1 </dev/null; }
echo "made in $(seconds_since "$t") s"

step "The signed NSIS installer: the installed programs and the uninstaller carry the signature"
t=$(date +%s)
wine_quiet "$setup" /S
programs=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Local/Programs/Quensel)
for file in Quensel.exe quensel-cli.exe Uninstall.exe; do
  verify "$programs/$file" || { cat "$tmp/verify.log" >&2; fail "the installed $file does not verify"; }
done
cmp -s "$programs/Quensel.exe" "$new/programs/Quensel.exe" || fail "the installed Quensel.exe is not the signed one"
wine_quiet "$programs/Uninstall.exe" /S
for _ in $(seq 200); do [ -e "$programs/Quensel.exe" ] || break; sleep 0.1; done
[ ! -e "$programs/Quensel.exe" ] || fail "the NSIS uninstaller left Quensel.exe"
echo "Quensel.exe, quensel-cli.exe and Uninstall.exe verify as installed; uninstalled in $(seconds_since "$t") s"

step "The MSI under Wine: install 0.9.0, upgrade to 1.0.0, refuse 0.9.0 again, remove"
t=$(date +%s)
uninstall_keys='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The Add/Remove Programs entries of Quensel: "ProductCode DisplayVersion Publisher" a line.
products() {
  wine reg query "$uninstall_keys" /s 2>/dev/null </dev/null | tr -d '\r' | awk '
    /^HKEY_/ { key = $0; sub(/.*\\/, "", key) }
    $1 == "DisplayName" { name[key] = substr($0, index($0, $3)) }
    $1 == "DisplayVersion" { version[key] = $3 }
    $1 == "Publisher" { publisher[key] = substr($0, index($0, $3)) }
    END { for (k in name) if (name[k] == "Quensel") print k, version[k], publisher[k] }'
}
msiexec() {
  local status=0
  wine msiexec "$@" /qn >>"$wine_log" 2>&1 </dev/null || status=$?
  return "$status"
}
system_path() {
  wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH </dev/null 2>/dev/null |
    tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]*SZ *//p'
}
program_files="$WINEPREFIX/drive_c/Program Files/Quensel"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Quensel.lnk"
work="$HOME/Quensel"

msiexec /i "$(win_path "$old_msi")" || fail "msiexec /i 0.9.0 /qn failed"
[ "$(products | awk '{ print $2 }')" = 0.9.0 ] || fail "0.9.0 is not the one product installed: $(products)"
msiexec /i "$(win_path "$msi")" || fail "msiexec /i 1.0.0 /qn over 0.9.0 failed"
listed=$(products)
[ "$(echo "$listed" | wc -l)" = 1 ] && [ "$(echo "$listed" | cut -d ' ' -f 2-)" = "1.0.0 ZLK Corp." ] ||
  fail "after the upgrade, Add/Remove Programs lists: $listed"
echo "upgraded: one entry, $listed"
status=0
msiexec /i "$(win_path "$old_msi")" || status=$?
[ "$status" != 0 ] && [ "$(products)" = "$listed" ] || fail "0.9.0 over 1.0.0: exit status $status, products: $(products)"
echo "0.9.0 over 1.0.0: refused (exit status $status), 1.0.0 stays"

for file in Quensel.exe quensel-cli.exe; do
  cmp -s "$program_files/$file" "$new/programs/$file" || fail "Program Files\\Quensel\\$file is not the signed one"
  verify "$program_files/$file" || fail "the installed $file does not verify"
done
# Windows puts a per-machine package's shortcut in the Start menu of all users; Wine's
# Installer puts it in the installing user's.
[ -f "$shortcut" ] || shortcut=$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs/Quensel.lnk 2>/dev/null || true)
[ -f "$shortcut" ] || { find "$WINEPREFIX/drive_c" -name '*.lnk' >&2; fail "no Start-menu shortcut"; }
# The target is stored as the names along its path, the working folder as one string.
[ "$(strings -el "$shortcut" | grep -x -e 'Program Files' -e 'Quensel' -e 'Quensel.exe' | head -n 3 | tr '\n' '/')" = "Program Files/Quensel/Quensel.exe/" ] ||
  fail "the shortcut does not start Program Files\\Quensel\\Quensel.exe"
strings -el "$shortcut" | grep -q 'Documents\\Quensel\\\?$' || fail "the shortcut does not start in Documents\\Quensel"
[ -d "$work" ] || fail "the MSI did not make the working folder Documents\\Quensel"
echo "Program Files\\Quensel holds both programs, signed; the shortcut starts Quensel.exe in Documents\\Quensel, which is there"

# quensel-cli.exe by the folder the registry's PATH names, in a new Wine process. (Wine's cmd
# may not search a PATH with an empty element, which an upgrade can leave and Windows skips.)
path=$(system_path)
# The Installer writes the folder with its closing backslash.
folder=$(echo "$path" | tr ';' '\n' | grep -ix 'C:\\Program Files\\Quensel\\\?' | sed 's/\\$//' || true)
[ "$(echo "$path" | tr ';' '\n' | grep -icx 'C:\\Program Files\\Quensel\\\?')" = 1 ] ||
  fail "the system PATH does not name C:\\Program Files\\Quensel once: $path"
version=$(wine "$folder\\quensel-cli.exe" --version 2>&1 </dev/null | tr -d '\r')
[ "$version" = "quensel-cli 1.0.0" ] || fail "quensel-cli.exe --version from the PATH's folder said: $version"
echo "system PATH: $path"
echo "from there, quensel-cli.exe --version: $version"

# Quensel.exe as installed, in the shortcut's folder, with no controller: its message box.
exec 3>"$tmp/xvfb-display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 </dev/null &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/xvfb-display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$tmp/xvfb-display")"
mkdir -p "$tmp/shots"
if ! timeout 180 wine explorer /desktop=quensel,1024x768 "$build/tests/ui_win32/drive_quensel.exe" \
       "$(win_path "$program_files/Quensel.exe")" "$(win_path "$work")" "$(win_path "$tmp/shots")" no-controller \
       >"$tmp/drive.log" 2>&1 </dev/null || ! grep -q '^DRIVE PASSED' "$tmp/drive.log"; then
  cat "$tmp/drive.log" >&2
  fail "the installed Quensel.exe did not show its no-controller message"
fi
echo "Quensel.exe from Program Files, no controller: $(tr -d '\r' <"$work/stderr.txt")"
rm -f "$work/stderr.txt"

# The users' data stays: a zlk.ini and a zlk-history folder in Documents\Quensel.
echo "[ACT1]" >"$work/zlk.ini"
mkdir -p "$work/zlk-history"
echo "[ACT0]" >"$work/zlk-history/zlk-20260501-083015-before-backup.ini"
msiexec /x "$(win_path "$msi")" || fail "msiexec /x /qn failed"
[ ! -e "$program_files/Quensel.exe" ] && [ ! -e "$program_files/quensel-cli.exe" ] || fail "msiexec /x left the programs"
[ ! -e "$shortcut" ] || fail "msiexec /x left the shortcut"
[ -z "$(products)" ] || fail "msiexec /x left an Add/Remove Programs entry: $(products)"
! system_path | tr ';' '\n' | grep -iqx 'C:\\Program Files\\Quensel\\\?' || fail "msiexec /x left the PATH entry: $(system_path)"
[ "$(cat "$work/zlk.ini")" = "[ACT1]" ] && [ "$(cat "$work/zlk-history/zlk-20260501-083015-before-backup.ini")" = "[ACT0]" ] ||
  fail "msiexec /x touched zlk.ini or zlk-history"
echo "removed: programs, shortcut, entry and PATH entry gone; zlk.ini and zlk-history kept; in $(seconds_since "$t") s"

echo
echo "Windows fleet packages: $(seconds_since "$started") s"
