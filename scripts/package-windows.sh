#!/usr/bin/env bash
# Packs the Windows build: the two programs as shipped, the per-user NSIS installer, the
# per-machine MSI and its winget manifest, all in one folder.
#   scripts/package-windows.sh --quensel Quensel.exe --cli quensel-cli.exe --out DIR
#       [--version 1.0.0] [--installer-url URL]
#       [--pkcs12 FILE --password-file FILE [--timestamp URL]]
# The signing options (or QUENSEL_SIGN_PKCS12, QUENSEL_SIGN_PASSWORD_FILE,
# QUENSEL_SIGN_TIMESTAMP_URL in the environment) sign everything with scripts/sign-windows.sh:
# the programs before they are packed, so that the installed files carry the signature too,
# the uninstaller before NSIS packs it, then the installer and the MSI. Without them nothing
# is signed. Made in DIR:
#   programs/Quensel.exe, programs/quensel-cli.exe
#   Quensel-VERSION-setup.exe, Quensel-VERSION-x64.msi
#   winget/ZLKCorp.Quensel{,.locale.en-US,.installer}.yaml
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
packaging="$here/packaging/windows"

fail() { echo "package-windows.sh: $*" >&2; exit 1; }
quensel= cli= out= version=1.0.0 installer_url=
while (($#)); do
  case $1 in
    --quensel) quensel=${2:?}; shift 2 ;;
    --cli) cli=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --version) version=${2:?}; shift 2 ;;
    --installer-url) installer_url=${2:?}; shift 2 ;;
    --pkcs12) export QUENSEL_SIGN_PKCS12=${2:?}; shift 2 ;;
    --password-file) export QUENSEL_SIGN_PASSWORD_FILE=${2:?}; shift 2 ;;
    --timestamp) export QUENSEL_SIGN_TIMESTAMP_URL=${2:?}; shift 2 ;;
    *) fail "unknown argument $1" ;;
  esac
done
[ -f "$quensel" ] && [ -f "$cli" ] && [ -n "$out" ] || fail "--quensel, --cli and --out are needed"
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the version is three numbers: $version"
for tool in makensis wixl msibuild msiinfo sha256sum; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done
sign=no
[ -z "${QUENSEL_SIGN_PKCS12:-}" ] || sign=yes
export QUENSEL_SIGN_PKCS12 QUENSEL_SIGN_PASSWORD_FILE QUENSEL_SIGN_TIMESTAMP_URL

mkdir -p "$out/programs" "$out/winget"
out=$(cd "$out" && pwd)
setup="$out/Quensel-$version-setup.exe"
msi="$out/Quensel-$version-x64.msi"
work=$(mktemp -d "${TMPDIR:-/tmp}/quensel-package.XXXXXX")
trap 'rm -rf "$work"' EXIT

cp "$quensel" "$out/programs/Quensel.exe"
cp "$cli" "$out/programs/quensel-cli.exe"
[ "$sign" = no ] || "$here/scripts/sign-windows.sh" "$out/programs/Quensel.exe" "$out/programs/quensel-cli.exe"

# The per-user installer.
nsis_options=(-V2 "-DQUENSEL_EXE=$out/programs/Quensel.exe" "-DQUENSEL_CLI_EXE=$out/programs/quensel-cli.exe"
              "-DQUENSEL_OUTFILE=$work/setup.exe" "-DVERSION=$version")
[ "$sign" = no ] || nsis_options+=("-DQUENSEL_SIGN_COMMAND=\"$here/scripts/sign-windows.sh\"")
makensis "${nsis_options[@]}" "$packaging/quensel.nsi" >"$work/makensis.log" 2>&1 ||
  { cat "$work/makensis.log" >&2; fail "makensis failed"; }
[ "$sign" = no ] || "$here/scripts/sign-windows.sh" "$work/setup.exe"
mv -f "$work/setup.exe" "$setup"

# The per-machine MSI. Its ProductCode follows from the version, so that the same version
# always has the same code (deployment tools detect an installed Quensel by it) and each
# version another one (a major upgrade needs that).
digest=$(printf 'Quensel %s x64' "$version" | sha256sum)
product_code=$(echo "${digest:0:8}-${digest:8:4}-5${digest:13:3}-a${digest:17:3}-${digest:20:12}" | tr a-f A-F)
# wixl takes the files' paths relative to the folder it runs in, never absolute ones.
(cd "$out/programs" && exec wixl -a x64 -D "Version=$version" -D "ProductCode={$product_code}" -D ProgramsDir=. \
  -o "$work/quensel.msi" "$packaging/quensel.wxs") >"$work/wixl.log" 2>&1 ||
  { cat "$work/wixl.log" >&2; fail "wixl failed"; }
# wixl has no Environment element: the PATH entry and the two standard actions that write
# and remove it are added to the built package.
msibuild "$work/quensel.msi" -i "$packaging/msi/Environment.idt" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('RemoveEnvironmentStrings', 3300)" \
  -q "INSERT INTO \`InstallExecuteSequence\` (\`Action\`, \`Sequence\`) VALUES ('WriteEnvironmentStrings', 5200)" ||
  fail "msibuild could not add the Environment table"
[ "$sign" = no ] || "$here/scripts/sign-windows.sh" "$work/quensel.msi"
mv -f "$work/quensel.msi" "$msi"

"$here/scripts/write-winget-manifest.sh" --msi "$msi" --version "$version" --product-code "{$product_code}" \
  --installer-url "${installer_url:-https://software.example.com/quensel/$(basename "$msi")}" --out "$out/winget"
echo "packed in $out: programs/, $(basename "$setup"), $(basename "$msi"), winget/ (signed: $sign)"
