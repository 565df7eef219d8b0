#!/bin/sh
# The midnight bench through bench/tls_front.py, over http and https: a
# throwaway certificate for 127.0.0.1 is made in a temporary directory and
# trusted only inside a private mount namespace of this run (the system's CA
# bundle is bind-mounted there with the certificate added), so nothing of the
# machine changes. Needs root (unshare -m), openssl and python3.
#   bench/midnight_tls.sh BUILD_DIR [runs per row]
set -eu
build=${1:?usage: midnight_tls.sh BUILD_DIR [runs]}
runs=${2:-10}
bundle=/etc/ssl/certs/ca-certificates.crt
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" 2>/dev/null
cat "$bundle" "$dir/cert.pem" > "$dir/bundle.pem"
unshare -m sh -c "mount --bind '$dir/bundle.pem' '$bundle' && exec '$build/bench/midnight_latency' '$runs' --front '$dir/cert.pem' '$dir/key.pem'"
