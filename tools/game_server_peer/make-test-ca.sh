#!/bin/sh
# Makes the test certificates of the game-server peer into OUTDIR with Debian's openssl command:
# two CAs ("test-ca", which the game is told to trust, and "other-ca", which it is not), and three
# server certificates with their keys: "localhost" (by test-ca, for localhost), "other-name" (by
# test-ca, for other.invalid) and "untrusted" (by other-ca, for localhost). Nothing here is secret
# or kept: the build makes them afresh and only tests use them.
#
#   tools/game_server_peer/make-test-ca.sh OUTDIR
set -eu
[ $# -eq 1 ] || { echo "usage: $0 OUTDIR" >&2; exit 2; }
out=$1
mkdir -p "$out"
work=$(mktemp -d "${TMPDIR:-/tmp}/varnok-test-ca.XXXXXX")
trap 'rm -rf "$work"' EXIT

key() {
  openssl ecparam -name prime256v1 -genkey -noout -out "$work/$1.key"
}

authority() {
  key "$1"
  openssl req -x509 -new -key "$work/$1.key" -subj "/CN=Varnok $1" -days 3650 -out "$work/$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

server() {
  name=$1 issuer=$2 host=$3
  key "$name"
  openssl req -new -key "$work/$name.key" -subj "/CN=$host" -out "$work/$name.csr" 2>/dev/null
  printf 'subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    "$host" > "$work/$name.ext"
  openssl x509 -req -in "$work/$name.csr" -CA "$work/$issuer.pem" -CAkey "$work/$issuer.key" -CAcreateserial \
    -days 3650 -out "$work/$name.pem" -extfile "$work/$name.ext" 2>/dev/null
}

authority test-ca
authority other-ca
server localhost test-ca localhost
server other-name test-ca other.invalid
server untrusted other-ca localhost
for f in test-ca.pem other-ca.pem localhost.pem localhost.key other-name.pem other-name.key untrusted.pem untrusted.key; do
  cp "$work/$f" "$out/$f"
done
