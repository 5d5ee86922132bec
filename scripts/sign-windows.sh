#!/usr/bin/env bash
# Signs Windows programs, installers and MSI packages in place (Authenticode, SHA-256), with
# the certificate and key of a PKCS#12 file.
#   scripts/sign-windows.sh [--pkcs12 FILE] [--password-file FILE] [--timestamp URL] FILE...
# Each option may come from the environment instead: QUENSEL_SIGN_PKCS12,
# QUENSEL_SIGN_PASSWORD_FILE, QUENSEL_SIGN_TIMESTAMP_URL. The password is only ever read from
# its file (or a descriptor, as /dev/fd/N), never taken on a command line, where ps would show
# it. Without a time stamp a signature stops being trusted when the certificate expires.
set -euo pipefail

pkcs12=${QUENSEL_SIGN_PKCS12:-}
password_file=${QUENSEL_SIGN_PASSWORD_FILE:-}
timestamp=${QUENSEL_SIGN_TIMESTAMP_URL:-}
fail() { echo "sign-windows.sh: $*" >&2; exit 1; }
while (($#)); do
  case $1 in
    --pkcs12) pkcs12=${2:?}; shift 2 ;;
    --password-file) password_file=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    --) shift; break ;;
    -*) fail "unknown option $1" ;;
    *) break ;;
  esac
done
(($#)) || fail "no file to sign"
[ -n "$pkcs12" ] || fail "no PKCS#12 file (--pkcs12 or QUENSEL_SIGN_PKCS12)"
[ -r "$pkcs12" ] || fail "cannot read the PKCS#12 file $pkcs12"
[ -n "$password_file" ] || fail "no password file (--password-file or QUENSEL_SIGN_PASSWORD_FILE)"
[ -r "$password_file" ] || fail "cannot read the password file $password_file"
command -v osslsigncode >/dev/null || fail "osslsigncode is missing: run scripts/setup.sh"

options=(-pkcs12 "$pkcs12" -readpass "$password_file" -h sha256)
[ -z "$timestamp" ] || options+=(-ts "$timestamp")
for file in "$@"; do
  [ -f "$file" ] || fail "no such file: $file"
  # osslsigncode writes a new file (never over an existing one); it replaces the old one
  # only once whole.
  signed="$file.signing.$$"
  rm -f "$signed"
  if ! osslsigncode sign "${options[@]}" -in "$file" -out "$signed" >"$signed.log" 2>&1; then
    cat "$signed.log" >&2
    rm -f "$signed" "$signed.log"
    fail "signing $file failed"
  fi
  rm -f "$signed.log"
  chmod --reference="$file" "$signed"
  mv -f "$signed" "$file"
  echo "signed $file"
done
