#!/usr/bin/env bash
# Writes the winget manifest of a Quensel MSI (schema 1.9.0: version, default locale and
# installer files), for a company to publish in its own winget source.
#   scripts/write-winget-manifest.sh --msi FILE --version 1.0.0 --product-code {GUID}
#       --installer-url URL --out DIR
# The URL is where the company serves the MSI; the SHA-256 is the MSI's as it is now, so
# write the manifest anew after the MSI is signed or changed in any other way.
set -euo pipefail
fail() { echo "write-winget-manifest.sh: $*" >&2; exit 1; }
msi= version= product_code= url= out=
while (($#)); do
  case $1 in
    --msi) msi=${2:?}; shift 2 ;;
    --version) version=${2:?}; shift 2 ;;
    --product-code) product_code=${2:?}; shift 2 ;;
    --installer-url) url=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    *) fail "unknown argument $1" ;;
  esac
done
[ -f "$msi" ] && [ -n "$version" ] && [ -n "$product_code" ] && [ -n "$url" ] && [ -n "$out" ] ||
  fail "--msi, --version, --product-code, --installer-url and --out are needed"
sha256=$(sha256sum "$msi" | cut -d ' ' -f 1 | tr a-f A-F)
id=ZLKCorp.Quensel
schema=1.9.0
mkdir -p "$out"
# Written whole or not at all: each file is made beside its place and then renamed.
write() {
  local name=$1 type=$2
  {
    echo "# yaml-language-server: \$schema=https://aka.ms/winget-manifest.$type.$schema.schema.json"
    echo
    echo "PackageIdentifier: $id"
    echo "PackageVersion: $version"
    cat
    echo "ManifestType: $type"
    echo "ManifestVersion: $schema"
  } >"$out/$name.tmp"
  mv -f "$out/$name.tmp" "$out/$name"
}
write "$id.yaml" version <<YAML
DefaultLocale: en-US
YAML
write "$id.locale.en-US.yaml" defaultLocale <<YAML
PackageLocale: en-US
Publisher: ZLK Corp.
PackageName: Quensel
License: Proprietary
Copyright: Copyright (C) 2026 ZLK Corp.
ShortDescription: Maintenance tool for the field exchange of an actuator's motor unit
Moniker: quensel
YAML
write "$id.installer.yaml" installer <<YAML
MinimumOSVersion: 10.0.0.0
InstallerType: msi
Scope: machine
UpgradeBehavior: install
Commands:
- quensel-cli
Installers:
- Architecture: x64
  InstallerUrl: $url
  InstallerSha256: $sha256
  ProductCode: '$product_code'
  AppsAndFeaturesEntries:
  - DisplayName: Quensel
    Publisher: ZLK Corp.
    DisplayVersion: $version
    ProductCode: '$product_code'
    UpgradeCode: '{5E0C1D2A-7B3F-4C8E-9A61-2F4D8B7E3C10}'
YAML
echo "winget manifest in $out (InstallerSha256 $sha256)"
