# Sourced by the scripts that drive the built program against the local HTTPS
# service (EndToEnd.sh, TraineeDay.sh). The caller defines fail().

# make_test_authority PKI-FOLDER CERTS-FOLDER AUTHORITY-NAME
# Makes a CA named AUTHORITY-NAME and a server certificate it signs for the
# service's three hosts (PKI-FOLDER/server.pem, server.key), and puts the CA
# into CERTS-FOLDER/ca-certificates.crt.
make_test_authority() {
  local pki=$1 certs=$2 name=$3
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$name" -keyout "$pki/ca.key" -out "$pki/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null ||
    fail "openssl could not make the test authority"
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=korvane.example" \
    -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null || fail "openssl could not make the server key"
  printf '%s\n' "subjectAltName=DNS:training.korvane.example,DNS:www.korvane.example,DNS:help.korvane.example" \
    "basicConstraints=CA:FALSE" "keyUsage=critical,digitalSignature" "extendedKeyUsage=serverAuth" >"$pki/ext.cnf"
  openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
    -extfile "$pki/ext.cnf" -out "$pki/server.pem" 2>/dev/null || fail "openssl could not sign the server certificate"
  cp "$pki/ca.pem" "$certs/ca-certificates.crt"
}

# find_cert_namespace CERTS-FOLDER
# Sets the array `namespace` to the command that makes a mount namespace in
# which CERTS-FOLDER shows as /etc/ssl/certs: as root a plain one, else (or
# where root may not make one) inside a user namespace that maps the caller to
# root. Leaves it empty where neither can be made. Sets `bind_certs`, the
# command the namespace runs to bind the folder and then exec "$2" "${@:3}".
find_cert_namespace() {
  local certs=$1 candidate
  local -a try
  bind_certs='mount --bind "$1" /etc/ssl/certs && exec "$2" "${@:3}"'
  namespace=()
  for candidate in "unshare --mount" "unshare --mount --map-root-user"; do
    [ "$candidate" = "unshare --mount" ] && [ "$(id -u)" -ne 0 ] && continue
    read -ra try <<<"$candidate"
    if "${try[@]}" bash -c "$bind_certs" bash "$certs" test -s /etc/ssl/certs/ca-certificates.crt 2>/dev/null; then
      namespace=("${try[@]}")
      return 0
    fi
  done
}
