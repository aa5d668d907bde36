# Shared set-up of ./run and ./test: install what is missing, configure, build.
# Sourced, not run. Build chatter goes to stderr so that ./run's standard output
# stays the program's own (./run --headless compare a b | less works).

KESTRANY_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KESTRANY_BUILD="${KESTRANY_BUILD:-$KESTRANY_ROOT/build}"

KESTRANY_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-svg-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-image-formats-plugins libgl-dev libxkbcommon-dev
  libssl-dev zlib1g-dev libarchive-dev qtkeychain-qt6-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils xdotool fonts-dejavu-core fonts-liberation2 fonts-material-design-icons-iconfont
  git diffutils patch time python3 nodejs clang-format
  dbus gnome-keyring libsecret-tools
  # Real sources for the semantic corpus test (tests/semantic/corpus); the
  # TypeScript and Dart ones come from npm through scripts/fetch_corpus.sh.
  golang-src openjdk-17-source
  librust-serde-dev librust-regex-dev librust-syn-dev librust-rand-dev
  librust-itertools-dev librust-log-dev librust-memchr-dev
  # PDF fixtures (tests/pdf/fixtures, tests/pdf/fonts/fixtures) are made by real
  # producers; pdfinfo checks page counts and sizes against the reader.
  groff qpdf ghostscript poppler-utils python3-fonttools
  # The remote tests make their certificates with the openssl command.
  openssl
  # The SSH client's tests start their own sshd on 127.0.0.1 and compare with sftp.
  openssh-server openssh-client
  # The FTP client's tests start vsftpd (explicit and implicit TLS) and a
  # pyftpdlib server of their own on 127.0.0.1.
  vsftpd python3-pyftpdlib python3-openssl
  # The Word and Excel tests have LibreOffice make their documents from
  # generated text and CSV.
  libreoffice-writer-nogui libreoffice-calc-nogui
)

kestrany_install_packages() {
  local missing=()
  local pkg
  for pkg in "${KESTRANY_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing missing packages: ${missing[*]}" >&2
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  # A fresh machine has empty package lists; update first so install can find anything.
  "${sudo[@]}" apt-get update -qq >&2
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}" >&2
}

kestrany_build() {
  local build_dir="${1:-$KESTRANY_BUILD}"
  shift || true
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S "$KESTRANY_ROOT" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  fi
  cmake --build "$build_dir" >&2
}

kestrany_setup() {
  kestrany_install_packages
  "$KESTRANY_ROOT/scripts/fetch_grammars.sh"
  "$KESTRANY_ROOT/scripts/fetch_corpus.sh"
  "$KESTRANY_ROOT/scripts/fetch_test_servers.sh"
  kestrany_build "$KESTRANY_BUILD"
}
