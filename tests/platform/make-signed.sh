#!/usr/bin/env bash
# Makes the files the code-signature tests check, fresh on every build so no
# private key is ever stored: a test root and a code-signing certificate it
# issues, another root that no store trusts, and from one unsigned program:
#   unsigned.exe   the program as built
#   signed.exe     signed by the test signer
#   tampered.exe   signed.exe with one byte of the signed content changed
#   other-root.exe signed by a signer under the other root
#   test-root.cer  the test root (DER), for the test to trust
# Usage: make-signed.sh PROGRAM.exe OUT_DIR
set -euo pipefail
program=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

cat >"$work/root.ext" <<'X'
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
X
cat >"$work/signer.ext" <<'X'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
X

# make_chain NAME: NAME-root.pem, NAME-signer.pem and NAME-signer.key in $work.
make_chain() {
  local name=$1
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Zenvora Test $name Root" \
    -keyout "$work/$name-root.key" -out "$work/$name-root.csr" 2>/dev/null
  openssl x509 -req -in "$work/$name-root.csr" -signkey "$work/$name-root.key" -days 3650 \
    -sha256 -extfile "$work/root.ext" -out "$work/$name-root.pem" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=Zenvora Test $name Signer" \
    -keyout "$work/$name-signer.key" -out "$work/$name-signer.csr" 2>/dev/null
  openssl x509 -req -in "$work/$name-signer.csr" -CA "$work/$name-root.pem" \
    -CAkey "$work/$name-root.key" -set_serial "0x$(openssl rand -hex 8)" -days 3650 -sha256 \
    -extfile "$work/signer.ext" -out "$work/$name-signer.pem" 2>/dev/null
}

# sign NAME IN OUT
sign() {
  osslsigncode sign -certs "$work/$1-signer.pem" -key "$work/$1-signer.key" -h sha256 \
    -n "Zenvora test program" -in "$2" -out "$3" >/dev/null
}

make_chain trusted
make_chain other

cp "$program" "$work/unsigned.exe"
sign trusted "$work/unsigned.exe" "$work/signed.exe"
sign other "$work/unsigned.exe" "$work/other-root.exe"

# A byte in the middle of the program lies inside a section, which the
# signature's digest covers (unlike the checksum and the signature itself).
cp "$work/signed.exe" "$work/tampered.exe"
size=$(stat -c %s "$work/unsigned.exe")
offset=$((size / 2))
old=$(od -An -tu1 -j "$offset" -N1 "$work/signed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((old + 1) % 256)))" |
  dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc status=none

# The fixtures must be what their names say, or the tests prove nothing.
osslsigncode verify -CAfile "$work/trusted-root.pem" -in "$work/signed.exe" >/dev/null
if osslsigncode verify -CAfile "$work/trusted-root.pem" -in "$work/tampered.exe" >/dev/null 2>&1; then
  echo "make-signed.sh: the tampered copy still verifies" >&2
  exit 1
fi

openssl x509 -in "$work/trusted-root.pem" -outform DER -out "$work/test-root.cer"
for f in unsigned.exe signed.exe tampered.exe other-root.exe test-root.cer; do
  cp "$work/$f" "$out/$f"
done
