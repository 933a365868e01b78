#!/usr/bin/env bash
# Builds kestrune.exe, kestrune-cli.exe and the test programs for 64-bit Windows, with Debian's
# MinGW-w64 compilers, into build-windows/build/. The libraries come from Debian as well: zlib as
# Debian ships it for MinGW, Boost's headers from Debian's package unpacked into the prefix, the
# rest built from Debian's source packages into build-windows/prefix/, once: a library whose
# stamp is there is not built again. Names given are the targets to build; without any, the
# program and every test program. Nothing is installed into the system but Debian packages;
# the source lines live in a private apt folder under build-windows/apt/.
#
# Qt is built once per version and flags into a cache outside the clone (see below). Options:
#   --core       the command-line program and the core tests alone, without Qt and the window
#   --libraries  the libraries and Qt only
#   --qt-ready   builds nothing; succeeds when that Qt is in the cache already
#
# A step that fails stops the script with one line saying which and why; the full output of a
# library's build is in build-windows/logs/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
work=$root/build-windows
prefix=$work/prefix
logs=$work/logs
triplet=x86_64-w64-mingw32
jobs=${KESTRUNE_JOBS:-$(nproc)}

fail() {
  echo "build-windows: $*" >&2
  exit 1
}

# The versions built. Each is the one bookworm carries; a newer revision that the archive
# serves after a security update is not taken silently, so both systems build what was tested.
pcre2_version=10.42-1
nettle_version=3.8.1-2
zlib_version=1:1.2.13.dfsg-1        # the source of minizip (contrib/minizip)
xlsxwriter_version=1.1.4-2
curl_version=7.88.1-10+deb12u15
googletest_version=1.12.1-0.2
boost_headers_version=1.81.0-5+deb12u1
nlohmann_json_version=3.11.2-2
sqlite3_version=3.40.1-2+deb12u2
qt_version=6.4.2+dfsg-10                # the same Qt as the Linux build, whose tools (moc, rcc, uic) serve

# Debian packages the build runs with. The MinGW zlib is taken as shipped; Boost's headers are
# unpacked below rather than installed, because the system's own Boost development package (an
# older one, used by the Linux build) cannot be installed beside them.
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev
  cmake ninja-build make m4 pkg-config dpkg-dev xz-utils tcl
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n librsvg2-bin icoutils)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  echo "build-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  { $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"; } \
    >"$work.install.log" 2>&1 ||
    fail "the Debian packages ${missing[*]} could not be installed (apt-get failed, see $work.install.log)"
  rm -f "$work.install.log"
fi
command -v $triplet-g++-posix >/dev/null || fail "$triplet-g++-posix is missing although its package is installed"

mkdir -p "$work" "$prefix/lib/pkgconfig" "$prefix/include" "$logs" "$work/stamps"

# ---- Qt for the window program ----
# Static qtbase from Debian's source, cross-built with the host's own Qt 6.4.2 tools (moc, rcc,
# uic). It takes half an hour on two cores, so it is built once per version and set of flags into
# a cache outside the clone ($KESTRUNE_CACHE_DIR, else ~/.cache/kestrune-trellisor), shared by
# every clone and build folder of this machine. What is left out: the modules the window does not
# use; OpenGL and Vulkan (INPUT_opengl=no is what turns OpenGL off for good, FEATURE_opengl alone
# leaves the dynamic loader on); tablet events (Debian's tarball drops the headers they need);
# Qt's own TLS (the program's requests go through libcurl; Qt's network part serves only the local
# socket that keeps one program per home). Fonts, pictures and patterns come from Qt's bundled
# copies, so nothing from the prefix above leaks into Qt.
qt_flags=(-DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF -DFEATURE_concurrent=OFF
  -DFEATURE_printsupport=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no -DFEATURE_vulkan=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_network=ON -DFEATURE_testlib=ON
  -DFEATURE_gui=ON -DFEATURE_widgets=ON -DFEATURE_accessibility=ON
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_libb2=OFF -DFEATURE_system_doubleconversion=OFF -DFEATURE_sql_sqlite=OFF
  -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF)
qt_key=$(printf "%s\n" "$qt_version" "${qt_flags[@]}" "$($triplet-g++-posix --version | head -n 1)" | sha256sum | cut -c1-12)
qt_cache=${KESTRUNE_CACHE_DIR:-$HOME/.cache/kestrune-trellisor}
qt_prefix=$qt_cache/qt-${qt_version%%+*}-$qt_key

# --qt-ready: whether that Qt is built already (status 0) or would be built now (status 1).
if [ "${1:-}" = "--qt-ready" ]; then
  [ -f "$qt_prefix/built" ]
  exit
fi


# A private apt state: the source lines below, their indexes and the downloads stay in
# build-windows/apt/; the system's own apt configuration and lists are not touched.
apt_dir=$work/apt
apt_options=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/none"
  -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o "APT::Get::List-Cleanup=0"
  -o "Debug::NoLocking=1")
prepare_apt() {
  [ -f "$apt_dir/ready" ] && return
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/none"
  cat >"$apt_dir/sources.list" <<'EOF'
deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian-security bookworm-security main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
  apt-get "${apt_options[@]}" update -q >"$logs/apt-update.log" 2>&1 ||
    fail "the Debian source lists could not be fetched (see $logs/apt-update.log)"
  touch "$apt_dir/ready"
}

# Downloads and unpacks one Debian source package (Debian's patches applied) into
# build-windows/sources/<package>-<version>; prints that folder.
fetch_source() {
  local package=$1 version=$2
  local folder=$work/sources/$package-${version#*:}
  if [ ! -f "$folder/.unpacked" ]; then
    prepare_apt
    mkdir -p "$work/sources/download"
    (cd "$work/sources/download" &&
      apt-get "${apt_options[@]}" source -q --download-only "$package=$version") \
      >"$logs/$package-download.log" 2>&1 ||
      fail "the source of $package $version could not be downloaded (see $logs/$package-download.log)"
    local dsc
    dsc=$(ls "$work/sources/download/${package}_${version#*:}.dsc")
    rm -rf "$folder"
    # apt checked every file against the signed index already.
    dpkg-source --no-check -x "$dsc" "$folder" >>"$logs/$package-download.log" 2>&1 ||
      fail "the source of $package $version could not be unpacked (see $logs/$package-download.log)"
    touch "$folder/.unpacked"
  fi
  echo "$folder"
}

# Runs one library's build, whose commands install into the staging folder $stage; only a
# build that went through is copied into the prefix and stamped, so a failed one leaves nothing.
build_library() {
  local name=$1 version=$2 builder=$3 package=${4:-}
  local stamp=$work/stamps/$name-${version#*:}
  [ -f "$stamp" ] && return
  echo "build-windows: building $name $version"
  source=""
  if [ -n "$package" ]; then source=$(fetch_source "$package" "$version"); fi
  stage=$work/stage/$name
  rm -rf "$stage" "$work/work/$name"
  mkdir -p "$stage" "$work/work/$name"
  local started=$SECONDS status=0
  # Installed under $stage with the prefix's own paths (DESTDIR), so the .pc files are right.
  staged=$stage$prefix
  set +e
  (set -euo pipefail; $builder) >"$logs/$name.log" 2>&1
  status=$?
  set -e
  if [ $status -ne 0 ]; then
    fail "$name $version failed to build: $(grep -v '^\s*$' "$logs/$name.log" | tail -n 1) (see $logs/$name.log)"
  fi
  mkdir -p "$prefix"
  cp -a "$staged/." "$prefix/"
  rm -rf "$stage" "$work/work/$name"
  echo "$((SECONDS - started)) s" >"$stamp"
}

toolchain=$root/cmake/mingw-w64-x86_64.cmake
export KESTRUNE_WINDOWS_PREFIX=$prefix
cmake_library() {
  local source=$1
  shift
  nice -n 10 cmake -S "$source" -B "$work/work/$current" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
    -DBUILD_SHARED_LIBS=OFF "$@"
  nice -n 10 cmake --build "$work/work/$current" -j "$jobs"
  DESTDIR=$stage cmake --install "$work/work/$current"
}
autotools_host=(--host=$triplet --prefix="$prefix" --libdir="$prefix/lib" --disable-shared --enable-static)

build_pcre2() {
  # 8-bit only: the program hands PCRE2 UTF-8. Unicode support and JIT as in Debian's own build,
  # so the same patterns match the same way and as fast. No grep, tests, or compression readers.
  current=pcre2 cmake_library "$source" -DBUILD_STATIC_LIBS=ON \
    -DPCRE2_BUILD_PCRE2_8=ON -DPCRE2_BUILD_PCRE2_16=OFF -DPCRE2_BUILD_PCRE2_32=OFF \
    -DPCRE2_SUPPORT_UNICODE=ON -DPCRE2_SUPPORT_JIT=ON \
    -DPCRE2_BUILD_PCRE2GREP=OFF -DPCRE2_BUILD_TESTS=OFF \
    -DPCRE2_SUPPORT_LIBZ=OFF -DPCRE2_SUPPORT_LIBBZ2=OFF -DPCRE2_SUPPORT_LIBEDIT=OFF \
    -DPCRE2_SUPPORT_LIBREADLINE=OFF
  # Its .pc file forgets that a static library needs PCRE2_STATIC, without which every call is
  # taken for a DLL import.
  sed -i 's|^Cflags: .*|& -DPCRE2_STATIC|' "$staged/lib/pkgconfig/libpcre2-8.pc"
}

build_nettle() {
  cd "$work/work/nettle"
  # Unpacking leaves configure.ac newer than what was generated from it; nettle's makefile would
  # then run autoheader, which the build does not need.
  touch "$source"/{aclocal.m4,configure,config.h.in}
  [ -f "$source/stamp-h.in" ] && touch "$source/stamp-h.in"
  # The program takes MD5 digests only: no public-key part, so no GMP; no documentation; the
  # OpenSSL glue serves nettle's own benchmark alone.
  nice -n 10 "$source/configure" "${autotools_host[@]}" --disable-public-key --disable-documentation \
    --disable-openssl
  nice -n 10 make -j "$jobs"
  make install DESTDIR="$stage"
}

build_minizip() {
  local minizip=$source/contrib/minizip
  cd "$work/work/minizip"
  # Debian builds its minizip from these same files; the four that reading and writing
  # archives need are compiled directly against MinGW's zlib (iowin32 is the Windows file
  # access that the spreadsheet library uses for wide-character paths).
  local objects=()
  for unit in ioapi zip unzip iowin32; do
    nice -n 10 $triplet-gcc-posix -O2 -c "$minizip/$unit.c" -o "$unit.o"
    objects+=("$unit.o")
  done
  $triplet-ar rcs libminizip.a "${objects[@]}"
  mkdir -p "$staged/lib/pkgconfig" "$staged/include/minizip"
  cp libminizip.a "$staged/lib/"
  cp "$minizip"/{ioapi,zip,unzip,iowin32,crypt}.h "$staged/include/minizip/"
  # Links to MinGW's zlib headers beside them: the spreadsheet library's build reads zlib.h from
  # where it finds minizip.
  ln -s /usr/$triplet/include/zlib.h /usr/$triplet/include/zconf.h "$staged/include/"
  # zlib by its static library's path: "-lz" would find MinGW's DLL import library first.
  cat >"$staged/lib/pkgconfig/minizip.pc" <<EOF
prefix=$prefix
Name: minizip
Description: zip archive reading and writing (from Debian's zlib source)
Version: 1.1
Cflags: -I\${prefix}/include -I\${prefix}/include/minizip
Libs: -L\${prefix}/lib -lminizip /usr/$triplet/lib/libz.a
EOF
}

build_xlsxwriter() {
  # Against the minizip above, as Debian does; the spreadsheet library's own temporary files
  # (not the C library's tmpfile, which on Windows writes to the root of the drive).
  current=xlsxwriter cmake_library "$source" -DUSE_SYSTEM_MINIZIP=ON -DBUILD_TESTS=OFF \
    -DBUILD_EXAMPLES=OFF -DUSE_STANDARD_TMPFILE=OFF -DMINIZIP_ROOT="$prefix"
  # Linked statically, the library needs minizip and zlib after it.
  cat >"$staged/lib/pkgconfig/xlsxwriter.pc" <<EOF
prefix=$prefix
Name: xlsxwriter
Description: spreadsheet writer
Version: ${xlsxwriter_version%-*}
Requires: minizip
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lxlsxwriter
EOF
}

build_curl() {
  # Windows' own TLS (Schannel), so no OpenSSL. HTTP only: the program speaks nothing else. No
  # compiled-in authority bundle or folder: Schannel asks the system's store, and the program
  # hands its own authorities as a blob. Unicode on: curl's own file names are UTF-8 like ours.
  # Compression, IDN, HTTP/2 and SSH libraries are not built for Windows, and the Linux
  # program never asks curl for them either.
  current=curl cmake_library "$source" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DENABLE_MANUAL=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DENABLE_UNICODE=ON
}

build_sqlite3() {
  # The history of copied items. Debian's source is the library's full tree: its generators (C
  # programs and tclsh scripts) make the one-file amalgamation on this machine, and that one file
  # is compiled for Windows, as Debian's own build compiles it for Linux. Threads on; no loadable
  # extensions, shell or TCL binding.
  cd "$work/work/sqlite3"
  nice -n 10 "$source/configure" --disable-tcl --disable-readline --disable-editline
  nice -n 10 make -j "$jobs" sqlite3.c
  nice -n 10 $triplet-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -c sqlite3.c -o sqlite3.o
  $triplet-ar rcs libsqlite3.a sqlite3.o
  mkdir -p "$staged/lib/pkgconfig" "$staged/include"
  cp libsqlite3.a "$staged/lib/"
  cp sqlite3.h sqlite3ext.h "$staged/include/"
  cat >"$staged/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$prefix
Name: SQLite
Description: embedded database (from Debian's sqlite3 source)
Version: ${sqlite3_version%-*}
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lsqlite3
EOF
}

build_googletest() {
  # GoogleTest as a static library, as the test programs link it on Linux (they use no mocks).
  current=googletest cmake_library "$source" -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON
}

build_boost_headers() {
  prepare_apt
  mkdir -p "$work/work/boost_headers"
  cd "$work/work/boost_headers"
  # Boost.Regex has needed no compiled library since 1.76; the headers are all it takes.
  apt-get "${apt_options[@]}" download -q "libboost1.81-dev=$boost_headers_version"
  dpkg-deb -x libboost1.81-dev_*.deb unpacked
  mkdir -p "$staged/include"
  cp -a unpacked/usr/include/boost "$staged/include/"
}

build_nlohmann_json() {
  prepare_apt
  mkdir -p "$work/work/nlohmann_json"
  cd "$work/work/nlohmann_json"
  # The JSON library of the browser driver is headers only, as Debian ships them.
  apt-get "${apt_options[@]}" download -q "nlohmann-json3-dev=$nlohmann_json_version"
  dpkg-deb -x nlohmann-json3-dev_*.deb unpacked
  mkdir -p "$staged/include"
  cp -a unpacked/usr/include/nlohmann "$staged/include/"
}

build_library boost-headers $boost_headers_version build_boost_headers
build_library nlohmann-json $nlohmann_json_version build_nlohmann_json
build_library pcre2 $pcre2_version build_pcre2 pcre2
build_library nettle $nettle_version build_nettle nettle
build_library minizip $zlib_version build_minizip zlib
build_library xlsxwriter $xlsxwriter_version build_xlsxwriter libxlsxwriter
build_library curl $curl_version build_curl curl
build_library googletest $googletest_version build_googletest googletest
build_library sqlite3 $sqlite3_version build_sqlite3 sqlite3


# ---- Qt for the window program (its flags and cache are defined above) ----
build_qt() {
  local source build=$qt_cache/work-$qt_key started=$SECONDS
  source=$(fetch_source qt6-base "$qt_version")
  rm -rf "$build" "$qt_prefix.partial"
  mkdir -p "$build"
  echo "build-windows: building Qt $qt_version for Windows (once; about half an hour) into $qt_prefix"
  # Chained with &&: errexit does not hold inside a subshell whose status is tested.
  if ! (nice -n 10 cmake -S "$source" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$qt_prefix.partial" \
          -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "${qt_flags[@]}" &&
        nice -n 10 cmake --build "$build" -j "$jobs" &&
        cmake --install "$build") >"$logs/qt.log" 2>&1; then
    fail "Qt $qt_version failed to build: $(grep -v '^\s*$' "$logs/qt.log" | tail -n 1) (see $logs/qt.log)"
  fi
  # Qt's installed package files name the folder they were installed into.
  # Text files only: the libraries hold the folder too, and a string of another length breaks them.
  grep -rlI --null "$qt_prefix.partial" "$qt_prefix.partial" | xargs -0 -r sed -i "s|$qt_prefix.partial|$qt_prefix|g"
  mv "$qt_prefix.partial" "$qt_prefix"
  rm -rf "$build"
  echo "$((SECONDS - started)) s" >"$qt_prefix/built"
  echo "build-windows: Qt built in $((SECONDS - started)) s"
}

with_qt=1
if [ "${1:-}" = "--core" ]; then with_qt=0; shift; fi
if [ $with_qt = 1 ] && [ ! -f "$qt_prefix/built" ]; then
  mkdir -p "$qt_cache"
  # Two clones building at once: the second waits for the first one's Qt.
  exec 9>"$qt_cache/qt.lock"
  flock 9
  [ -f "$qt_prefix/built" ] || build_qt
  exec 9>&-
fi
if [ "${1:-}" = "--libraries" ]; then exit 0; fi

# The programs and the test programs (with --core: no window); no benchmarks.
build=$work/build
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_GUI=$([ $with_qt = 1 ] && echo ON || echo OFF) \
  -DKESTRUNE_WINDOWS_QT="$([ $with_qt = 1 ] && echo "$qt_prefix")" -DKESTRUNE_BENCH=OFF >"$logs/configure.log" 2>&1 ||
  fail "the Windows build could not be configured: $(grep -m1 -A2 'Error' "$logs/configure.log" | tr '\n' ' ') (see $logs/configure.log)"
targets=()
for target in "$@"; do targets+=(--target "$target"); done
nice -n 10 cmake --build "$build" -j "$jobs" "${targets[@]}"
